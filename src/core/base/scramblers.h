#pragma once
// The two keyed text scramblers of the data files. They hide text from a casual look, nothing
// more; both must give exactly these bytes, since every scrambled file is read back with them.

#include <QByteArray>

namespace vexo {

int PositiveMod(int a, int b);

// Print-range scrambler: each byte from 32 to 127 moves within the 95 codes 32..126 by the
// repeating key; every other byte stays. The key position advances after every byte.
QByteArray EncryptText(const QByteArray& key, const QByteArray& text);
QByteArray DecryptText(const QByteArray& key, const QByteArray& text);

// Byte scrambler with the proxy-setting key: (byte + key byte) mod 256.
QByteArray ScrambleSetting(const QByteArray& text);
QByteArray UnscrambleSetting(const QByteArray& text);

// The fixed keys of the data files. They are settings of the program with these values as their
// defaults; every reader and writer of one file must use the same value.
struct FixedKeys {
    QByteArray startPassword;   // 15 letters and digits (Setup.ini line 25, legacy form)
    QByteArray addressList;     // 17 bytes (Address.dat)
    QByteArray accountLogin;    // 23 bytes, the first a double quote (MailAccount.dat)
    QByteArray defaultContact;  // 13 letters and digits (Contact.dat without a program password)
    QByteArray proxySetting;    // 17 lower-case letters (proxy.ini)
};
// A copy of the keys as they are now: any thread may read them while another replaces them.
FixedKeys GetFixedKeys();
// Replaces the keys (a program setting); only called before any profile is opened.
void SetFixedKeys(const FixedKeys& keys);
FixedKeys DefaultFixedKeys();

}  // namespace vexo
