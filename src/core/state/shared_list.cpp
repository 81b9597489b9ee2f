/*
 * Guards a list of byte lines with one mutex per list. Each operation is atomic by itself, but two
 * calls in a row are not, so the compound steps (take all, take the first lines, replace) are
 * single methods. Readers get copies they can walk without the lock.
 */
#include "core/state/shared_list.h"

#include "core/base/text_routines.h"

namespace vexo {

bool SharedStringList::equal(const QByteArray& a, const QByteArray& b) const
{
    return caseSensitive_ ? a == b : EqualsIgnoreCase(a, b);
}

void SharedStringList::append(const QByteArray& line)
{
    QMutexLocker lock(&mutex_);
    lines_.append(line);
}

void SharedStringList::append(const QList<QByteArray>& lines)
{
    QMutexLocker lock(&mutex_);
    // One lock for the whole batch keeps its lines adjacent, which matters for lists that use
    // several lines per item.
    lines_.append(lines);
}

void SharedStringList::assign(const QList<QByteArray>& lines)
{
    QMutexLocker lock(&mutex_);
    lines_ = lines;
}

void SharedStringList::clear()
{
    QMutexLocker lock(&mutex_);
    lines_.clear();
}

QList<QByteArray> SharedStringList::snapshot() const
{
    QMutexLocker lock(&mutex_);
    return lines_;
}

QList<QByteArray> SharedStringList::takeAll()
{
    QMutexLocker lock(&mutex_);
    QList<QByteArray> out;
    // Swapping under the lock means a line appended by another thread is either in the result or
    // still in the list, never lost.
    out.swap(lines_);
    return out;
}

QList<QByteArray> SharedStringList::takeFirst(qsizetype n)
{
    QMutexLocker lock(&mutex_);
    // Clamps the request: with 3 lines, 5 gives 3 and -1 gives 0.
    const qsizetype count = qBound<qsizetype>(0, n, lines_.size());
    QList<QByteArray> out = lines_.first(count);
    lines_.remove(0, count);
    return out;
}

bool SharedStringList::contains(const QByteArray& entry) const
{
    QMutexLocker lock(&mutex_);
    for (const QByteArray& line : lines_)
        if (equal(line, entry))
            return true;
    return false;
}

qsizetype SharedStringList::removeAll(const QByteArray& entry)
{
    QMutexLocker lock(&mutex_);
    const qsizetype before = lines_.size();
    lines_.removeIf([&](const QByteArray& line) { return equal(line, entry); });
    return before - lines_.size();
}

qsizetype SharedStringList::size() const
{
    QMutexLocker lock(&mutex_);
    // May be out of date on return, so use takeFirst or takeAll rather than a size test followed
    // by a removal.
    return lines_.size();
}

}  // namespace vexo
