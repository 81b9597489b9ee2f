#pragma once
// The folder tree of the main window (`TreeView1`) as an item model: one root node "\ (n)" and
// one node per path component of every folder that has settings, each with its caption
// "Name (n)", its role image and the bold rule. The window binds a tree view to it; the numbers
// come from RecountFolders (folder_recount.h) and change in place through setFolderCount.
//
// Folder paths are UTF-8 bytes whose components are joined by "\" and which end in "\"; the root
// is "\" alone. Every node keeps its exact path bytes, so a folder whose name is no valid UTF-8
// is still found; the texts of the tree (captions, GetNodeFolderPath) are the decoded names.

#include "core/base/linefile.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace vexo {

// The root folder's path.
inline constexpr const char* kRootFolder = "\\";

// Caption arithmetic of a node.
//  StripCountSuffix: text ending in ")": the text in front of its last "(", less the one
//  character just before that "(" (the blank); ")" without any "(" gives ""; other text is
//  returned unchanged.
QString StripCountSuffix(const QString& caption);
// `FolderNodeCaption`: name + " (" + n + ")".
QString FolderNodeCaption(const QString& name, int count);

// What decides a node's image (ImageList1 indices: 6 deleted, 11 spam, 8 to send, 14 incoming,
// 13 sent, 5 other).
struct FolderRoles {
    ByteLines deletedFolderPairs;  // deleted folder, account name
    ByteLines outboxSentPairs;     // to-send folder, sent folder
    std::function<bool(const QByteArray&)> isSpamFolder;
    std::function<bool(const QByteArray&)> isInboxFolder;
    std::function<bool(const QByteArray&)> isSentFolder;
};
// The image of the node of `path`, by the first test that holds; the root ("\") is 6 when "\"
// stands anywhere in the deleted-folder pairs, 8 when it stands anywhere in the to-send pairs,
// else 5.
int FolderNodeImage(const QByteArray& path, const FolderRoles& roles);

// The components of a folder path (empty ones skipped).
QList<QByteArray> FolderPathComponents(const QByteArray& path);

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        ImageRole = Qt::UserRole + 1,  // int: the node's ImageList1 index
        FolderPathRole,                // QByteArray: the node's folder path ("\" for the root)
        UnreadBoldRole,                // bool: FolderTreeHasUnread
        CountRole,                     // int: the node's number
    };

    explicit FolderTreeModel(QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // Builds the tree anew (a model reset): the root, then for every folder of `folders` in
    // order one node per component, children in order of first appearance. `counts` holds the
    // number of each folder path (0 when absent); `imageOf` the image of each path.
    void rebuild(const QList<QByteArray>& folders, const QHash<QByteArray, int>& counts,
                 const std::function<int(const QByteArray& path)>& imageOf);
    // Empties the tree (no root either).
    void clear();

    // Sets the number of a folder's node in place; false when the tree has no such node.
    bool setFolderCount(const QByteArray& path, int count);
    // "Display folders with unread emails bold".
    void setBoldUnreadFolders(bool on);
    bool boldUnreadFolders() const { return boldUnread_; }

    // `FindFolderNode`: the node of a folder path ("\" the root); invalid when there is none.
    QModelIndex indexOfFolder(const QByteArray& path) const;
    QModelIndex rootIndex() const;
    // The node's exact folder path (ending in "\"; "\" for the root); empty for an invalid index.
    QByteArray folderPath(const QModelIndex& index) const;
    // `GetNodeFolderPath`: the stripped captions of the node and its ancestors below the root,
    // joined by "\", no leading or trailing "\"; "\" for the root.
    QString nodeFolderPath(const QModelIndex& index) const;
    // The node of a GetNodeFolderPath text (FolderState.dat); invalid when none.
    QModelIndex indexOfNodePath(const QString& nodePath) const;
    QString caption(const QModelIndex& index) const;
    int count(const QModelIndex& index) const;
    int image(const QModelIndex& index) const;
    bool isRoot(const QModelIndex& index) const;
    // `FindChildFolderNode`: the row of the child of `parent` whose stripped caption equals
    // `name`; the last one when several do; -1 when none.
    int findChildFolderNode(const QModelIndex& parent, const QString& name) const;
    // `FolderTreeHasUnread`: false with the bold option off and for the root; true when the
    // node's number is not 0; otherwise whether a descendant passes.
    bool folderTreeHasUnread(const QModelIndex& index) const;
    // Every node, parents before children, in the tree's order.
    QList<QModelIndex> allNodes() const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node {
        QString name;        // the decoded component; "\" for the root
        QByteArray path;     // exact path bytes, ending in "\"
        int count = 0;
        int image = 5;
        Node* parent = nullptr;
        int row = 0;
        std::vector<std::unique_ptr<Node>> children;
    };
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(const Node* node) const;
    bool hasUnread(const Node* node) const;
    void collect(const QModelIndex& parent, QList<QModelIndex>& out) const;

    std::unique_ptr<Node> root_;
    QHash<QByteArray, Node*> byPath_;
    bool boldUnread_ = true;
};

}  // namespace vexo
