#pragma once
// The editor's "Document properties" dialog `TForm25`: a background picture (`BgImageEdit`, chosen
// with "..." `SpeedButton1`) and a background colour (`BgColorCombo`) for the mail being written.
// "Ok" `Button1` keeps the choice in the settings (Setup.ini lines 10 and 30) as the default of
// the next time, also when nothing was changed; "Cancel" `Button2` and Escape change nothing.
//
// `ExplorerDrop1` of the editor, FileDropTarget: makes a widget accept files dragged from the
// desktop's file manager (`text/uri-list`) and reports the names dropped.

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vexo {

class DialogService;

// A colour number as the settings keep it: 0x00BBGGRR; kNoColor for "none".
inline constexpr quint32 kNoColor = 0x1FFFFFFF;

class DocumentPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    explicit DocumentPropertiesDialog(QWidget* parent = nullptr);

    // What the dialog starts with (the settings' last choice).
    void setChoice(const QString& imagePath, quint32 colorNumber);
    QString imagePath() const;
    // The chosen colour number (0x00BBGGRR), kNoColor for "none".
    quint32 colorNumber() const;
    // The custom colours and the picture come from these pickers (the program's dialogs).
    void setDialogs(DialogService* dialogs) { dialogs_ = dialogs; }

    QLineEdit* imageBox() const { return image_; }
    QComboBox* colorBox() const { return color_; }

    // The named colours of the colour box, in order: the standard and the extended colours.
    static QList<QPair<QString, quint32>> NamedColors();

private:
    void chooseImage();
    void colorChosen(int index);
    void selectColor(quint32 number);

    QLineEdit* image_;
    QComboBox* color_;
    DialogService* dialogs_ = nullptr;
    int lastIndex_ = 0;
};

// The names of a drop that are taken: local files; with `allowFolders` every local name.
// Each local name not taken goes into `rejected`. Names that are not local are never taken.
QStringList AcceptedDropPaths(const QList<QUrl>& urls, bool allowFolders, QStringList* rejected = nullptr);

class FileDropTarget : public QObject {
    Q_OBJECT
public:
    explicit FileDropTarget(QObject* parent = nullptr);
    ~FileDropTarget() override;

    // False: only names of existing files are taken; true: every local name.
    bool allowFolders = false;
    // The widget that takes drops; null: none (a former one no longer takes any).
    void setDestination(QWidget* widget);
    QWidget* destination() const { return destination_; }
    // Only with a destination: it takes drops exactly while enabled.
    void setEnabled(bool on);
    bool enabled() const { return enabled_; }

signals:
    void beginDrop();
    // The names taken, their number and the drop point in the destination's coordinates.
    void dropped(const QStringList& files, int count, QPoint at);
    void folderNotAllowed(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> destination_;
    bool enabled_ = false;
};

}  // namespace vexo
