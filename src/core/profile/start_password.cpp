/*
 * Turns a start password into a salted one-line verifier and checks typed passwords against it or
 * against the older scrambled form. The line carries its own round count and salt, so a check
 * repeats the derivation with the stored values and compares the keys. CheckStartPassword refuses
 * an old-form line, so that form has to go through CheckOldFormStartPassword.
 */
#include "core/profile/start_password.h"

#include "core/base/scramblers.h"

#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace vexo {

namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
constexpr int kIterations = 120000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// A stored line may name fewer or more rounds (a later version may raise them); bounded so that a
// damaged line cannot stall the login.
constexpr int kMaxIterations = 10000000;

QByteArray Derive(const QByteArray& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt,
                                              iterations, kKeyBytes);
}

// Collects the differences of all bytes instead of stopping at the first, so the time does not
// tell how many leading bytes match; only a length mismatch returns early.
bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QByteArray MakeStartPasswordVerifier(const QByteArray& password)
{
    if (password.isEmpty())
        return QByteArray();
    // Filled as four 32-bit words, so kSaltBytes has to stay a multiple of 4.
    QByteArray salt(kSaltBytes, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(salt.data()),
                                         reinterpret_cast<quint32*>(salt.data() + salt.size()));
    const QByteArray key = Derive(password, salt, kIterations);
    // Base64 never contains "$", so splitting the line at "$" gives back exactly these four
    // fields.
    return QByteArray(kScheme) + '$' + QByteArray::number(kIterations) + '$' + salt.toBase64() + '$'
        + key.toBase64();
}

bool CheckStartPassword(const QByteArray& line, const QByteArray& password)
{
    if (line.isEmpty())
        return password.isEmpty();
    if (password.isEmpty())
        return false;
    const QList<QByteArray> parts = line.split('$');
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2], QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts[3], QByteArray::AbortOnBase64DecodingErrors);
    // Derive always returns kKeyBytes bytes, so a stored key of another length could never match
    // and is refused before the costly derivation.
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != kKeyBytes)
        return false;
    return ConstantTimeEqual(Derive(password, salt.decoded, iterations), key.decoded);
}

bool IsOldFormStartPassword(const QByteArray& line)
{
    // The "$" belongs to the test: a line starting "pbkdf2-sha256x" counts as old form.
    return !line.isEmpty() && !line.startsWith(QByteArray(kScheme) + '$');
}

bool CheckOldFormStartPassword(const QByteArray& line, const QByteArray& password)
{
    if (!IsOldFormStartPassword(line) || password.isEmpty())
        return false;
    return ConstantTimeEqual(DecryptText(GetFixedKeys().startPassword, line), password);
}

}  // namespace vexo
