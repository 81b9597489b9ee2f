#pragma once
// The error a profile data file raises when its content cannot be read as its format says: a
// number line that is not a decimal number, a count that points outside the file, a block cut
// off. The lock of the file's list is released on the way out (every holder uses a guard).

#include "core/base/linefile.h"

#include <QString>
#include <stdexcept>

namespace vexo {

class Session;

// A save of a profile file after an aborted start-up (a cancelled login, a wrong password)
// refuses: this result. `session` may be null (a store made from a bare path saves always).
bool SavesRefused(const Session* session);
WriteResult RefusedSave();

class ProfileFileError : public std::runtime_error {
public:
    ProfileFileError(const QString& fileName, const QString& what)
        : std::runtime_error((fileName + QStringLiteral(": ") + what).toStdString()), fileName_(fileName)
    {
    }
    const QString& fileName() const { return fileName_; }

private:
    QString fileName_;
};

// "True" exactly; every other text reads as false.
inline bool ReadBoolLine(const QByteArray& line) { return line == "True"; }
inline QByteArray BoolLine(bool value) { return value ? QByteArrayLiteral("True") : QByteArrayLiteral("False"); }

}  // namespace vexo
