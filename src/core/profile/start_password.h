#pragma once
// The start password's line of Setup.ini (line 25): a salted PBKDF2 verifier of the program
// password, or an empty line when the user has none. The password itself is never stored and
// never needed back: the login only checks a typed password against the line.
//
// Line form: "pbkdf2-sha256$<iterations>$<salt, base64>$<derived key, base64>".

#include <QByteArray>

namespace vexo {

// The verifier line for `password` (its UTF-8 bytes), with a fresh random salt. An empty password
// gives an empty line.
QByteArray MakeStartPasswordVerifier(const QByteArray& password);

// True when `password` matches the verifier `line`. An empty line matches exactly the empty
// password. A line that is not a well-formed verifier (an old scrambled line, damage) matches
// nothing: it is never decoded.
bool CheckStartPassword(const QByteArray& line, const QByteArray& password);

// The old form of the line: the password scrambled with EncryptText and the start-password key
// (FixedKeys::startPassword). A line is in the old form when it is not empty and not a verifier
// (it does not begin with the verifier's scheme name).
bool IsOldFormStartPassword(const QByteArray& line);
// True when `password` is not empty and the old-form `line` unscrambles to it. Used once, at the
// login that then replaces the line by a verifier.
bool CheckOldFormStartPassword(const QByteArray& line, const QByteArray& password);

// True when the line holds a start password (that is, it is not empty).
inline bool HasStartPassword(const QByteArray& line) { return !line.isEmpty(); }

}  // namespace vexo
