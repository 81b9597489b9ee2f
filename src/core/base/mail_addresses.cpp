#include "core/base/mail_addresses.h"

#include "core/base/text_routines.h"

#include <QList>

namespace vexo {

namespace {

// The text after the first "<" up to the next ">" (or the end).
QByteArray AngleAddress(const QByteArray& value)
{
    const qsizetype lt = value.indexOf('<');
    if (lt < 0)
        return QByteArray();
    const qsizetype gt = value.indexOf('>', lt + 1);
    return gt < 0 ? value.mid(lt + 1) : value.mid(lt + 1, gt - lt - 1);
}

// The address as written (not lower-cased), by the three fallbacks. An address in angle
// brackets is the address even when it is empty ("MAILER DAEMON <>"): the fallbacks would make
// one up from the display name.
QByteArray RawAddress(const QByteArray& value)
{
    if (value.contains('<'))
        return AngleAddress(value);
    qsizetype stop = value.size();
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '(' || value[i] == ' ') {
            stop = i;
            break;
        }
    }
    QByteArray out = value.left(stop);
    if (out.isEmpty())
        out = value;
    return out;
}

// Cuts the first quoted part out of `value` (from the first double quote through the next one);
// a double quote without a partner becomes "_". Returns false when there was no double quote.
bool CutQuotedPart(QByteArray& value)
{
    const qsizetype q1 = value.indexOf('"');
    if (q1 < 0)
        return false;
    const qsizetype q2 = value.indexOf('"', q1 + 1);
    if (q2 < 0)
        value[q1] = '_';
    else
        value.remove(q1, q2 - q1 + 1);
    return true;
}

bool IsAddressDelimiter(char c)
{
    return c == '"' || c == '<' || c == '>' || c == ' ' || c == ';';
}

}  // namespace

QByteArray ExtractMailAddress(const QByteArray& value)
{
    return LowerAscii(RawAddress(value));
}

QByteArray NormalizeAddress(const QByteArray& input)
{
    QByteArray value = input;
    QByteArray name;
    const qsizetype q1 = value.indexOf('"');
    if (q1 >= 0) {
        const qsizetype q2 = value.indexOf('"', q1 + 1);
        name = q2 < 0 ? value.mid(q1 + 1) : value.mid(q1 + 1, q2 - q1 - 1);
        CutQuotedPart(value);
    }

    const QByteArray address = RawAddress(value);

    if (name.isEmpty()) {
        const qsizetype open = value.indexOf('(');
        if (open >= 0) {
            const qsizetype close = value.indexOf(')', open + 1);
            name = close < 0 ? value.mid(open + 1) : value.mid(open + 1, close - open - 1);
        }
    }
    if (name.isEmpty()) {
        const qsizetype lt = value.indexOf('<');
        name = lt < 0 ? value : value.left(lt);
    }
    name = LowerAscii(name);

    const QByteArray lowerAddress = LowerAscii(address);
    if (!name.isEmpty() && name != address)
        return '"' + name + "\" <" + lowerAddress + '>';
    return lowerAddress;
}

QByteArray GetReplyAllAddresses(const QByteArray& input, const QByteArray& ownAddress)
{
    QByteArray text = input;
    text.replace(',', ';');
    while (CutQuotedPart(text)) {
    }

    const QByteArray own = LowerAscii(ownAddress);
    QList<QByteArray> found;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype at = text.indexOf('@', pos);
        if (at < 0)
            break;
        qsizetype begin = at;
        while (begin > 0 && !IsAddressDelimiter(text[begin - 1]))
            --begin;
        qsizetype end = at + 1;
        while (end < text.size() && !IsAddressDelimiter(text[end]))
            ++end;
        const QByteArray address = LowerAscii(text.mid(begin, end - begin));
        if (!found.contains(address) && address != own)
            found.append(address);
        pos = end;
    }

    QByteArray out;
    for (const QByteArray& address : found)
        out.prepend(address + "; ");
    return out;
}

QByteArray MailIdCounter::next()
{
    int current = value_.load();
    int advanced;
    do {
        advanced = current < 5000 ? current + 1 : 1000;
    } while (!value_.compare_exchange_weak(current, advanced));
    return QByteArray::number(advanced);
}

QByteArray NextMailIdPrefix()
{
    static MailIdCounter counter;
    return counter.next();
}

QByteArray StripMailIdPrefix(const QByteArray& storedId)
{
    return storedId.mid(4);
}

}  // namespace vexo
