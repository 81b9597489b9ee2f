/*
 * Holds the folder tree as nodes owned from the root down, with a hash from path bytes to node
 * beside them, and serves both to Qt views. rebuild() fills tree and hash together inside a model
 * reset, setFolderCount() then changes single numbers in place, and clear() empties both. Model
 * indexes carry plain node pointers, so an index kept across rebuild() or clear() must not be used
 * again. Lookups by path compare exact bytes, while lookups by text compare captions with their
 * count stripped.
 */
#include "mainwindow/folders/folder_tree_model.h"

#include "core/profile/account_store.h"

namespace vexo {

QString StripCountSuffix(const QString& caption)
{
    if (!caption.endsWith(QLatin1Char(')')))
        return caption;
    // The last "(" matters because a name may hold brackets itself: "Old (0) (2)" has its last one
    // at position 8, so the first 7 characters, "Old (0)", remain.
    const qsizetype open = caption.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return QString();
    // The character just before "(" (the blank) goes too; "(3)" alone leaves nothing.
    return caption.left(std::max<qsizetype>(0, open - 1));
}

QString FolderNodeCaption(const QString& name, int count)
{
    return name + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

int FolderNodeImage(const QByteArray& path, const FolderRoles& roles)
{
    // The root is looked for at either position of a pair, unlike the other folders, which go
    // through the pair helpers. The spam, inbox and sent tests are not asked for it.
    if (path == kRootFolder) {
        if (roles.deletedFolderPairs.contains(path))
            return 6;
        if (roles.outboxSentPairs.contains(path))
            return 8;
        return 5;
    }
    // The order of the tests is the precedence: a folder that is both deleted and spam shows 6.
    // The role functions may be left unset, so each is checked before the call; calling an empty
    // std::function throws.
    if (IsDeletedFolder(roles.deletedFolderPairs, path))
        return 6;
    if (roles.isSpamFolder && roles.isSpamFolder(path))
        return 11;
    if (IsToSendFolder(roles.outboxSentPairs, path))
        return 8;
    if (roles.isInboxFolder && roles.isInboxFolder(path))
        return 14;
    if (roles.isSentFolder && roles.isSentFolder(path))
        return 13;
    return 5;
}

QList<QByteArray> FolderPathComponents(const QByteArray& path)
{
    QList<QByteArray> parts;
    // The closing "\" yields an empty last part, which is skipped: "Work\2024\" gives "Work" and
    // "2024". The root path "\" gives no parts at all, so listing it in rebuild() adds no node.
    for (const QByteArray& part : path.split('\\'))
        if (!part.isEmpty())
            parts << part;
    return parts;
}

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::rebuild(const QList<QByteArray>& folders, const QHash<QByteArray, int>& counts,
                              const std::function<int(const QByteArray&)>& imageOf)
{
    // The reset has to be announced before any node is freed, because views and persistent indexes
    // still point into the old tree.
    beginResetModel();
    // The hash does not own its nodes, so it is emptied before they are destroyed.
    byPath_.clear();
    root_ = std::make_unique<Node>();
    root_->name = QString::fromLatin1(kRootFolder);
    root_->path = kRootFolder;
    root_->image = imageOf ? imageOf(root_->path) : 5;
    root_->count = counts.value(root_->path, 0);
    byPath_.insert(root_->path, root_.get());
    for (const QByteArray& folder : folders) {
        // Each folder is walked down from the root, creating what is absent. A parent that is not
        // listed itself thus still gets a node, with the number 0 unless `counts` names it.
        Node* node = root_.get();
        QByteArray path;
        for (const QByteArray& component : FolderPathComponents(folder)) {
            path += component + '\\';
            const QString name = QString::fromUtf8(component);
            Node* child = nullptr;
            // The child by its caption's name (the last of equal ones), as the tree's lookup does.
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                if ((*it)->name == name) {
                    child = it->get();
                    break;
                }
            if (!child) {
                auto made = std::make_unique<Node>();
                made->name = name;
                made->path = path;
                made->parent = node;
                // The row is the position at which the node is appended. Children are neither
                // moved nor removed until the whole tree goes, so it stays right, and
                // indexOfNode() relies on that.
                made->row = int(node->children.size());
                // The plain pointer is taken before ownership moves into the vector. It stays
                // valid when the vector grows, since only the unique_ptrs move and not the nodes.
                child = made.get();
                node->children.push_back(std::move(made));
                byPath_.insert(path, child);
            }
            child->image = imageOf ? imageOf(child->path) : 5;
            child->count = counts.value(child->path, 0);
            node = child;
        }
    }
    endResetModel();
}

void FolderTreeModel::clear()
{
    beginResetModel();
    byPath_.clear();
    root_.reset();
    endResetModel();
}

bool FolderTreeModel::setFolderCount(const QByteArray& path, int count)
{
    Node* node = byPath_.value(path);
    if (!node)
        return false;
    // An unchanged number still reports success, because the result tells whether the node exists;
    // it merely spares the views a repaint.
    if (node->count == count)
        return true;
    // The number is stored before the signals go out, since views answer them by reading data()
    // again.
    node->count = count;
    const QModelIndex at = indexOfNode(node);
    emit dataChanged(at, at);
    // The bold rule of the ancestors may change with it.
    for (Node* up = node->parent; up; up = up->parent) {
        const QModelIndex ancestor = indexOfNode(up);
        emit dataChanged(ancestor, ancestor, {UnreadBoldRole, Qt::FontRole});
    }
    return true;
}

void FolderTreeModel::setBoldUnreadFolders(bool on)
{
    if (boldUnread_ == on)
        return;
    boldUnread_ = on;
    if (root_) {
        // Every node may change its weight.
        for (const QModelIndex& i : allNodes())
            emit dataChanged(i, i, {UnreadBoldRole, Qt::FontRole});
    }
}

FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // The pointer is taken on trust to be one of this model's nodes. An index of another model,
    // such as a proxy, has to be mapped to this one first.
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex FolderTreeModel::indexOfNode(const Node* node) const
{
    if (!node)
        return QModelIndex();
    return createIndex(node->parent ? node->row : 0, 0, const_cast<Node*>(node));
}

QModelIndex FolderTreeModel::indexOfFolder(const QByteArray& path) const
{
    return indexOfNode(byPath_.value(path));
}

QModelIndex FolderTreeModel::rootIndex() const
{
    return indexOfNode(root_.get());
}

QByteArray FolderTreeModel::folderPath(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    return node ? node->path : QByteArray();
}

QString FolderTreeModel::nodeFolderPath(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    if (!node)
        return QString();
    if (!node->parent)
        return QString::fromLatin1(kRootFolder);
    QStringList parts;
    // The climb stops at the root, whose parent is null, so its "\" is not part of the text. Names
    // are put in front because the walk runs from the leaf upwards: "2024", then "Work", gives
    // "Work\2024".
    for (const Node* n = node; n && n->parent; n = n->parent)
        parts.prepend(StripCountSuffix(FolderNodeCaption(n->name, n->count)));
    return parts.join(QLatin1Char('\\'));
}

QModelIndex FolderTreeModel::indexOfNodePath(const QString& nodePath) const
{
    if (!root_)
        return QModelIndex();
    // The root needs its own test: split at "\", its text has only empty names, and the loop below
    // would take no step.
    if (nodePath == QLatin1String(kRootFolder))
        return rootIndex();
    QModelIndex at = rootIndex();
    for (const QString& name : nodePath.split(QLatin1Char('\\'))) {
        if (name.isEmpty())
            continue;
        const int row = findChildFolderNode(at, name);
        if (row < 0)
            return QModelIndex();
        at = index(row, 0, at);
    }
    // Still standing at the root means the text named no folder, for instance because it was
    // empty, so the answer is invalid rather than the root.
    return at == rootIndex() ? QModelIndex() : at;
}

QString FolderTreeModel::caption(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    return node ? FolderNodeCaption(node->name, node->count) : QString();
}

int FolderTreeModel::count(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    return node ? node->count : 0;
}

int FolderTreeModel::image(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    return node ? node->image : -1;
}

bool FolderTreeModel::isRoot(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    return node && !node->parent;
}

int FolderTreeModel::findChildFolderNode(const QModelIndex& parent, const QString& name) const
{
    const Node* node = nodeOf(parent);
    if (!node)
        return -1;
    for (int i = int(node->children.size()) - 1; i >= 0; --i) {
        const Node* child = node->children[size_t(i)].get();
        if (StripCountSuffix(FolderNodeCaption(child->name, child->count)) == name)
            return i;
    }
    return -1;
}

bool FolderTreeModel::hasUnread(const Node* node) const
{
    // The root ends the test at once, so it is not bold even when folders below it have unread
    // mails.
    if (!boldUnread_ || !node || !node->parent)
        return false;
    // The number itself, not a "(0)" in the caption text: a folder named "Old (0)" is no
    // exception.
    if (node->count != 0)
        return true;
    // A node showing 0 takes its weight from below: with "Work (0)" above "2024 (3)", both are
    // bold. The search ends at the first descendant that passes.
    for (const auto& child : node->children)
        if (hasUnread(child.get()))
            return true;
    return false;
}

bool FolderTreeModel::folderTreeHasUnread(const QModelIndex& index) const
{
    return hasUnread(nodeOf(index));
}

void FolderTreeModel::collect(const QModelIndex& parent, QList<QModelIndex>& out) const
{
    for (int r = 0; r < rowCount(parent); ++r) {
        const QModelIndex i = index(r, 0, parent);
        // The node is added before its own children are visited, which gives the parents-first
        // order that allNodes() promises.
        out << i;
        collect(i, out);
    }
}

QList<QModelIndex> FolderTreeModel::allNodes() const
{
    QList<QModelIndex> out;
    collect(QModelIndex(), out);
    return out;
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    // An invalid parent stands for Qt's invisible top level, whose one child is the folder root at
    // row 0.
    if (!parent.isValid())
        return row == 0 && root_ ? indexOfNode(root_.get()) : QModelIndex();
    const Node* node = nodeOf(parent);
    if (!node || row >= int(node->children.size()))
        return QModelIndex();
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const
{
    const Node* node = nodeOf(child);
    if (!node || !node->parent)
        return QModelIndex();
    return indexOfNode(node->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return root_ ? 1 : 0;
    // By Qt's convention only column 0 has children.
    if (parent.column() != 0)
        return 0;
    const Node* node = nodeOf(parent);
    return node ? int(node->children.size()) : 0;
}

int FolderTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* node = nodeOf(index);
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return FolderNodeCaption(node->name, node->count);
    case ImageRole: return node->image;
    case FolderPathRole: return node->path;
    // The weight is worked out on each request and not stored, which is why a changed number has
    // to be signalled for the ancestors as well.
    case UnreadBoldRole: return hasUnread(node);
    case CountRole: return node->count;
    default: return QVariant();
    }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Nodes accept drops but cannot be dragged or edited, as those flags are absent.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
}

}  // namespace vexo
