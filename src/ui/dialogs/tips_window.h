#pragma once
// `TForm21` "Vexo-Mail tips": `Memo1` (starting with "Welcome to Vexo-Mail!"), `BitBtn2`
// "Next tip", `BitBtn1` "Close" and `CheckBox1` "Show again?". Each "Next tip" takes a tip out
// of the tip list at random, so none repeats until the list is built again; Close calls
// `onClose` (which saves the settings, line 39 being "Show again?") and closes.

#include <QDialog>
#include <QRandomGenerator>
#include <functional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace vexo {

class TipsWindow : public QDialog {
    Q_OBJECT
public:
    // `tips`: the program's TipTexts, which the window empties as it shows them.
    TipsWindow(QStringList& tips, QWidget* parent = nullptr);

    std::function<void(bool showAgain)> onClose;
    void setRandomGenerator(QRandomGenerator generator) { random_ = generator; }

    void nextTip();          // BitBtn2Click
    void closeWindow();      // BitBtn1Click

    QPlainTextEdit* memo() const { return memo_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* closeButton() const { return close_; }
    QCheckBox* showAgainBox() const { return showAgain_; }

private:
    QStringList& tips_;
    QRandomGenerator random_;
    QPlainTextEdit* memo_;
    QPushButton* next_;
    QPushButton* close_;
    QCheckBox* showAgain_;
};

}  // namespace vexo
