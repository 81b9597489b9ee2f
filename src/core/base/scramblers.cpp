/*
 * Hides text with two reversible keyed byte walks and holds their keys. EncryptText and
 * DecryptText share one loop and pass it different formulas; ScrambleSetting and UnscrambleSetting
 * share another and differ in the sign. The first pair gets its key from the caller, the second
 * fetches the proxy key from the shared table at each call. The table is read and replaced as a
 * whole under its mutex.
 */
#include "core/base/scramblers.h"

#include <mutex>

namespace vexo {

int PositiveMod(int a, int b)
{
    // C++ gives the remainder the sign of a: -64 % 95 is -64, which becomes 31. b must be above 0,
    // or the loop cannot lift a negative remainder.
    int r = a % b;
    while (r < 0)
        r += b;
    return r;
}

namespace {

template <typename Op>
QByteArray PrintRangeWalk(const QByteArray& key, const QByteArray& text, Op op)
{
    if (key.isEmpty() || text.isEmpty())
        return text;
    QByteArray out(text);
    const int klen = int(key.size());
    int p = 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        // Bytes below 32 wrap round to 224 and more, so this one comparison tests for 32 to 127.
        if (static_cast<unsigned char>(c - 32) < 96) {
            const int k = static_cast<unsigned char>(key[p]);
            out[i] = static_cast<char>(op(int(c), k));
        }
        if (++p >= klen)
            p = 0;
    }
    return out;
}

// The keys, guarded: threads read them (account logins, the address list) while a setting may
// replace them.
struct KeyTable {
    std::mutex mutex;
    FixedKeys keys = DefaultFixedKeys();
};

KeyTable& KeyStore()
{
    static KeyTable table;
    return table;
}

}  // namespace

QByteArray EncryptText(const QByteArray& key, const QByteArray& text)
{
    // With key byte 65, 'B' (66) gives 67 + 32 = 99, 'c'; decrypting gives 99 - 65 = 34, plus 32 =
    // 66 again.
    return PrintRangeWalk(key, text, [](int c, int k) { return PositiveMod(c + k - 64, 95) + 32; });
}

QByteArray DecryptText(const QByteArray& key, const QByteArray& text)
{
    return PrintRangeWalk(key, text, [](int c, int k) { return PositiveMod(c - k, 95) + 32; });
}

namespace {

// Adds (sign 1) or takes off (sign -1) the proxy key byte by byte, modulo 256, the key repeated.
QByteArray ShiftByProxyKey(const QByteArray& text, int sign)
{
    const QByteArray key = GetFixedKeys().proxySetting;
    QByteArray out(text);
    // An empty key leaves the text as it is; the modulo below would divide by zero.
    if (key.isEmpty())
        return out;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>((static_cast<unsigned char>(out[i])
                                    + sign * static_cast<unsigned char>(key[i % key.size()])) & 0xFF);
    return out;
}

}  // namespace

QByteArray ScrambleSetting(const QByteArray& text)
{
    return ShiftByProxyKey(text, 1);
}

QByteArray UnscrambleSetting(const QByteArray& text)
{
    return ShiftByProxyKey(text, -1);
}

FixedKeys DefaultFixedKeys()
{
    FixedKeys k;
    k.startPassword = QByteArrayLiteral("Vx7q2Lm9Rt4Kp1Z");
    k.addressList = QByteArray("4k#Vx!9\xE4Qm@2\xF6r%Zp", 17);
    k.accountLogin = QByteArray("\"Vx-M4il\xDF!Lg7#q\xE9Zr?2kPw", 23);
    k.defaultContact = QByteArrayLiteral("C0ntVx7Ma1lKq");
    k.proxySetting = QByteArrayLiteral("vexoproxysettingk");
    return k;
}

FixedKeys GetFixedKeys()
{
    KeyTable& table = KeyStore();
    std::lock_guard<std::mutex> lock(table.mutex);
    // The copy is made before the lock is released.
    return table.keys;
}

void SetFixedKeys(const FixedKeys& keys)
{
    KeyTable& table = KeyStore();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.keys = keys;
}

}  // namespace vexo
