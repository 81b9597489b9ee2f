#pragma once
// A list of byte lines that two threads may use at once (the check thread and the GUI thread):
// every call takes the list's own mutex, and readers get copies. It is a leaf lock: nothing else
// is taken while it is held.

#include <QByteArray>
#include <QList>
#include <QMutex>

namespace vexo {

class SharedStringList {
public:
    // Case-insensitive lists compare entries after ASCII lower-casing; the others exactly.
    explicit SharedStringList(bool caseSensitive = false) : caseSensitive_(caseSensitive) {}
    SharedStringList(const SharedStringList&) = delete;
    SharedStringList& operator=(const SharedStringList&) = delete;

    void append(const QByteArray& line);
    void append(const QList<QByteArray>& lines);
    // Replaces the whole content.
    void assign(const QList<QByteArray>& lines);
    void clear();
    // The content now.
    QList<QByteArray> snapshot() const;
    // The content, leaving the list empty.
    QList<QByteArray> takeAll();
    // The first `n` lines (fewer when the list is shorter), removed from the list.
    QList<QByteArray> takeFirst(qsizetype n);
    bool contains(const QByteArray& entry) const;
    // Removes every entry equal to `entry`; returns how many went.
    qsizetype removeAll(const QByteArray& entry);
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    bool caseSensitive() const { return caseSensitive_; }

private:
    bool equal(const QByteArray& a, const QByteArray& b) const;

    const bool caseSensitive_;
    mutable QMutex mutex_;
    QList<QByteArray> lines_;
};

}  // namespace vexo
