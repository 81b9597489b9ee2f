#pragma once
// `TForm3`: the borderless splash window, centred on the screen, whose picture `Image1` fills
// it with "SplashScreen.jpg" from beside the program (empty when there is none).

#include <QWidget>

class QLabel;

namespace vexo {

class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);
    // Loads the picture; false when the file is missing or no picture.
    bool loadPicture(const QString& path);
    bool hasPicture() const;
    // Shows the window centred and paints it at once.
    void showAndPaint();
    QLabel* image() const { return image_; }

private:
    QLabel* image_;
};

}  // namespace vexo
