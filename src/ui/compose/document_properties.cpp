/*
 * Lets the user pick a background picture and colour, and turns files dragged onto a widget into a
 * list of paths. The dialog holds its state in the two controls themselves: setChoice fills them,
 * the pickers change them, and imagePath and colorNumber read them after exec. The colour box
 * keeps each number as item data, and its last entry is the custom one, whose number and icon can
 * change. FileDropTarget does not depend on the dialog; it is an event filter on one widget at a
 * time and reports through signals, with AcceptedDropPaths sorting the paths.
 */
#include "ui/compose/document_properties.h"

#include "core/state/dialog_service.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vexo {

namespace {

// Marks the one entry of the colour box whose number may be rewritten; the number itself stays in
// Qt::UserRole, the role that addItem and itemData use by default.
constexpr int kCustomRole = Qt::UserRole + 1;

// Red is the lowest byte: 0x000080 gives red 128, green 0, blue 0, which is Maroon in the list
// below.
QColor ColorOfNumber(quint32 number)
{
    return QColor(int(number & 0xFF), int((number >> 8) & 0xFF), int((number >> 16) & 0xFF));
}

QIcon Swatch(quint32 number)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    // kNoColor has bits above the three colour bytes, so no real colour equals it; it is drawn as
    // a white box with a diagonal line.
    if (number == kNoColor) {
        p.setBrush(Qt::white);
        p.drawRect(0, 0, 15, 15);
        p.drawLine(0, 15, 15, 0);
    } else {
        p.setBrush(ColorOfNumber(number));
        p.drawRect(0, 0, 15, 15);
    }
    return QIcon(pixmap);
}

}  // namespace

QList<QPair<QString, quint32>> DocumentPropertiesDialog::NamedColors()
{
    return {
        {QStringLiteral("Black"), 0x000000},       {QStringLiteral("Maroon"), 0x000080},
        {QStringLiteral("Green"), 0x008000},       {QStringLiteral("Olive"), 0x008080},
        {QStringLiteral("Navy"), 0x800000},        {QStringLiteral("Purple"), 0x800080},
        {QStringLiteral("Teal"), 0x808000},        {QStringLiteral("Gray"), 0x808080},
        {QStringLiteral("Silver"), 0xC0C0C0},      {QStringLiteral("Red"), 0x0000FF},
        {QStringLiteral("Lime"), 0x00FF00},        {QStringLiteral("Yellow"), 0x00FFFF},
        {QStringLiteral("Blue"), 0xFF0000},        {QStringLiteral("Fuchsia"), 0xFF00FF},
        {QStringLiteral("Aqua"), 0xFFFF00},        {QStringLiteral("White"), 0xFFFFFF},
        {QStringLiteral("Money Green"), 0xC0DCC0}, {QStringLiteral("Sky Blue"), 0xF0CAA6},
        {QStringLiteral("Cream"), 0xF0FBFF},       {QStringLiteral("Medium Gray"), 0xA4A0A0},
    };
}

DocumentPropertiesDialog::DocumentPropertiesDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form25"));
    setWindowTitle(QStringLiteral("Document properties"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("document-properties")));

    image_ = new QLineEdit(this);
    image_->setObjectName(QStringLiteral("BgImageEdit"));
    image_->setMinimumWidth(260);
    auto* browse = new QToolButton(this);
    browse->setObjectName(QStringLiteral("SpeedButton1"));
    browse->setText(QStringLiteral("..."));
    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(image_, 1);
    imageRow->addWidget(browse);

    color_ = new QComboBox(this);
    color_->setObjectName(QStringLiteral("BgColorCombo"));
    for (const auto& [name, number] : NamedColors())
        color_->addItem(Swatch(number), name, number);
    color_->addItem(Swatch(kNoColor), QStringLiteral("none"), kNoColor);
    color_->addItem(Swatch(0xFFFFFF), QStringLiteral("Custom..."), quint32(0xFFFFFF));
    // The custom entry has to stay last, because selectColor finds it at count() - 1. It starts
    // with the same number as White, and only this flag tells the two apart.
    color_->setItemData(color_->count() - 1, true, kCustomRole);

    auto* form = new QFormLayout;
    auto* imageLabel = new QLabel(QStringLiteral("Background Image"), this);
    imageLabel->setObjectName(QStringLiteral("Label2"));
    imageLabel->setBuddy(image_);
    auto* colorLabel = new QLabel(QStringLiteral("Background Color"), this);
    colorLabel->setObjectName(QStringLiteral("Label1"));
    colorLabel->setBuddy(color_);
    form->addRow(imageLabel, imageRow);
    form->addRow(colorLabel, color_);

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(browse, &QToolButton::clicked, this, &DocumentPropertiesDialog::chooseImage);
    // activated comes only from the user, also when the current entry is picked again, so a custom
    // colour can be picked anew and setCurrentIndex in code opens no colour dialog.
    connect(color_, &QComboBox::activated, this, &DocumentPropertiesDialog::colorChosen);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DocumentPropertiesDialog::setChoice(const QString& imagePath, quint32 colorNumber)
{
    image_->setText(imagePath);
    selectColor(colorNumber);
}

QString DocumentPropertiesDialog::imagePath() const
{
    return image_->text().trimmed();
}

quint32 DocumentPropertiesDialog::colorNumber() const
{
    return color_->currentIndex() < 0 ? kNoColor : color_->currentData().toUInt();
}

// Takes the first named entry, or "none", with this number; the custom entry is skipped, as it may
// hold the same number from an earlier pick.
void DocumentPropertiesDialog::selectColor(quint32 number)
{
    for (int i = 0; i < color_->count(); ++i) {
        if (!color_->itemData(i, kCustomRole).toBool() && color_->itemData(i).toUInt() == number) {
            color_->setCurrentIndex(i);
            lastIndex_ = i;
            return;
        }
    }
    // Any other colour is the custom one.
    const int custom = color_->count() - 1;
    color_->setItemData(custom, number);
    color_->setItemIcon(custom, Swatch(number));
    color_->setCurrentIndex(custom);
    lastIndex_ = custom;
}

void DocumentPropertiesDialog::chooseImage()
{
    if (!dialogs_)
        return;
    const QStringList files = dialogs_->chooseFiles(QString(), QStringLiteral("Alle (*.gif *.jpg *.jpeg)"), QString(), false);
    if (!files.isEmpty())
        image_->setText(files.first());
}

void DocumentPropertiesDialog::colorChosen(int index)
{
    if (!color_->itemData(index, kCustomRole).toBool()) {
        lastIndex_ = index;
        return;
    }
    // The colour dialog works in 0xRRGGBB; the settings keep 0x00BBGGRR.
    const quint32 old = color_->itemData(index).toUInt();
    // Swaps the red and blue bytes: 0x000080 becomes 0x800000. The same swap below turns the
    // answer back.
    const quint32 rgb = ((old & 0xFF) << 16) | (old & 0xFF00) | ((old >> 16) & 0xFF);
    const std::optional<quint32> chosen = dialogs_ ? dialogs_->chooseColor(rgb) : std::nullopt;
    if (!chosen) {
        // Nothing picked, or no picker set: the box goes back to the entry that was current
        // before, as activated comes after the index has changed.
        color_->setCurrentIndex(lastIndex_);
        return;
    }
    const quint32 number = ((*chosen & 0xFF) << 16) | (*chosen & 0xFF00) | ((*chosen >> 16) & 0xFF);
    color_->setItemData(index, number);
    color_->setItemIcon(index, Swatch(number));
    lastIndex_ = index;
}

// --------------------------------------------------------------------------- file drop

QStringList AcceptedDropPaths(const QList<QUrl>& urls, bool allowFolders, QStringList* rejected)
{
    QStringList taken;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // With allowFolders off, a folder and a path that does not exist are both rejected, since
        // isFile is false for both.
        if (allowFolders || QFileInfo(path).isFile())
            taken << path;
        else if (rejected)
            *rejected << path;
    }
    return taken;
}

FileDropTarget::FileDropTarget(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ExplorerDrop1"));
}

FileDropTarget::~FileDropTarget()
{
    // Takes the filter off and turns drops off on a destination that still exists.
    setDestination(nullptr);
}

void FileDropTarget::setDestination(QWidget* widget)
{
    // Setting the same widget again changes nothing, so a target switched off with
    // setEnabled(false) stays off; a new widget starts enabled.
    if (widget == destination_)
        return;
    if (destination_) {
        destination_->removeEventFilter(this);
        destination_->setAcceptDrops(false);
    }
    destination_ = widget;
    enabled_ = false;
    if (destination_) {
        destination_->installEventFilter(this);
        setEnabled(true);
    }
}

void FileDropTarget::setEnabled(bool on)
{
    if (!destination_)
        return;
    enabled_ = on;
    destination_->setAcceptDrops(on);
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != destination_ || !enabled_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events. True keeps
        // the event from the widget; false lets the widget see a drag without URLs.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls())
            return false;
        // Order of the signals: beginDrop, one folderNotAllowed for each rejected path, then
        // dropped, which also comes when no path was taken, with an empty list and count 0.
        emit beginDrop();
        QStringList rejected;
        const QStringList files = AcceptedDropPaths(drop->mimeData()->urls(), allowFolders, &rejected);
        for (const QString& name : rejected)
            emit folderNotAllowed(name);
        drop->acceptProposedAction();
        emit dropped(files, int(files.size()), drop->position().toPoint());
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

}  // namespace vexo
