/*
 * Lets the user pick a folder from a tree over a QFileSystemModel that starts at the root of the
 * file system. The tree's current index is the only record of the choice: selectFolder sets it,
 * selectedFolder turns it back into a path, and refresh carries it across a reload of the model.
 */
#include "ui/dialogs/directory_picker.h"

#include "ui/common/dialog_parts.h"
#include "ui/texts/window_texts_ui.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vexo {

DirectoryPicker::DirectoryPicker(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form8"));
    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(QDir::rootPath());
    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("ShellTreeView1"));
    tree_->setModel(model_);
    // Column 0 holds the folder name; size, type and date are of no use here.
    for (int column = 1; column < model_->columnCount(); ++column)
        tree_->hideColumn(column);
    tree_->header()->hide();
    tree_->setRootIndex(model_->index(QDir::rootPath()));
    ok_ = NamedButton(this, "BitBtn1", QStringLiteral("OK"));
    ok_->setDefault(true);
    // The flag is cleared before accept() so that code reacting to the close already sees an OK.
    connect(ok_, &QPushButton::clicked, this, [this] {
        open_ = false;
        accept();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_);
    layout->addLayout(ButtonRow({}, {ok_}));
    ApplyWindowRows(this, TextGroup::Windows, {});
    resize(360, 420);
}

void DirectoryPicker::selectFolder(const QString& path)
{
    // An empty path means the home folder. A path the model can't resolve leaves the current
    // selection as it is.
    const QModelIndex index = model_->index(path.isEmpty() ? QDir::homePath() : path);
    if (!index.isValid())
        return;
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
}

QString DirectoryPicker::selectedFolder() const
{
    const QModelIndex index = tree_->currentIndex();
    if (!index.isValid())
        return QString();
    QString path = model_->filePath(index);
    // A file system root such as "/" already ends in the slash, while "/home" becomes "/home/".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void DirectoryPicker::refresh()
{
    // Read the choice first, because resetting the model can drop the current index. With nothing
    // selected this is empty, and selectFolder below then goes to the home folder.
    const QString selected = selectedFolder();
    // Setting the root path it already has does nothing in QFileSystemModel, so it passes through
    // an empty path to start again.
    model_->setRootPath(QString());
    model_->setRootPath(QDir::rootPath());
    tree_->setRootIndex(model_->index(QDir::rootPath()));
    selectFolder(selected);
}

void DirectoryPicker::showEvent(QShowEvent* event)
{
    open_ = true;
    QDialog::showEvent(event);
}

void DirectoryPicker::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        refresh();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace vexo
