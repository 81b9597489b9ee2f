#pragma once
// `TForm6` "Password": the password box `Edit1` (masked), `CheckBox1` "Save the password for
// this session." and `BitBtn1` "OK". The account asked for is named in the caption. Closing
// without OK is a cancel: no password is taken.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace vexo {

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    // Clears the box and names the account in the caption.
    void prepare(const QString& accountName);
    QLineEdit* passwordEdit() const { return edit_; }
    QCheckBox* rememberBox() const { return remember_; }
    QPushButton* okButton() const { return ok_; }

private:
    QString suffix_;  // the account part of the caption
    QLineEdit* edit_;
    QCheckBox* remember_;
    QPushButton* ok_;
};

}  // namespace vexo
