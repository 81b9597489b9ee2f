#pragma once
// One copy of the program per user and data root. The first copy holds a lock file named after
// the program's GUID in the user's runtime folder and listens on a local socket beside it that only
// the same user can reach. A second copy hands its command line to the running copy and ends.
//
// The hand-off: the running copy greets every connection with "VXM1" and the number it wrote to
// VHandle.dat (8 bytes, little-endian); the second copy sends only when that number is the one in
// VHandle.dat. The record then is: argument count (u32 LE), byte count (u32 LE: text bytes + 1),
// the text (UTF-8) and one zero byte. The running copy answers one byte 'K' once it has handled
// the record, so the second copy waits for the handling as a synchronous send would.

#include <QByteArray>
#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace vexo {

inline constexpr char SingleInstanceGuid[] = "{C810609E-D8DA-4190-BE0A-4535FB120C5D}";
inline constexpr char SingleInstanceGreeting[] = "VXM1";
// The largest text a record may carry; a longer one is refused.
inline constexpr quint32 MaxHandOverBytes = 1u << 20;

// The record's text: the single argument when there is exactly one; else every argument followed
// by CR LF; no argument gives an empty text. `arguments` are arguments 1 to n (no program path).
QByteArray GetCommandLineText(const QStringList& arguments);

struct CommandLineHandOver {
    quint32 argumentCount = 0;
    QByteArray text;  // without the closing zero byte
};

QByteArray EncodeHandOver(const CommandLineHandOver& record);

enum class HandOverParse { Complete, NeedMore, Invalid };
// Reads one record from the front of `buffer`. Invalid when the byte count is 0 or too large,
// when the byte before the end is not the closing zero, or when the text holds a zero byte.
HandOverParse DecodeHandOver(const QByteArray& buffer, CommandLineHandOver& out, qsizetype* consumed);

// The number in VHandle.dat: the whole file as a decimal number; anything else (or no file) is 0.
quint64 ReadInstanceHandle(const QString& dataRoot);
// Writes VHandle.dat: the number as decimal text with no line end.
bool WriteInstanceHandle(const QString& dataRoot, quint64 handle);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        FirstCopy,        // this is the running copy now; the server listens
        HandedOver,       // another copy runs and has handled our command line
        NotDelivered,     // another copy runs but nothing was sent (stale VHandle.dat, no answer)
        AlreadyRunning,   // another copy runs and there is no VHandle.dat: "Program is already running."
        Failed            // the lock or the server could not be set up
    };

    explicit SingleInstance(const QString& dataRoot, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The single-instance test. `arguments` are the program's arguments 1 to n, handed over when
    // another copy runs. Call before any window exists.
    Outcome start(const QStringList& arguments);

    // The running copy's handle (the main window's native id); the server tells it to a second
    // copy, which compares it with VHandle.dat.
    void setInstanceHandle(quint64 handle) { handle_ = handle; }
    quint64 instanceHandle() const { return handle_; }

    // The full path of the local socket and of the lock file.
    QString serverPath() const { return serverPath_; }
    QString lockPath() const { return lockPath_; }

    // The fixed message of a second copy that cannot find the running one.
    static QString alreadyRunningText() { return QStringLiteral("Program is already running."); }

signals:
    // A record handed over by a second copy, delivered on the thread that owns this object.
    void commandLineReceived(quint32 argumentCount, const QByteArray& text);

private:
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString dataRoot_;
    QString serverPath_;
    QString lockPath_;
    quint64 handle_ = 0;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> buffers_;
};

// The second copy's side: reads VHandle.dat and, when it names the running copy, sends the record
// and waits until it has been handled. True when it was delivered.
bool PassCommandLineToRunningInstance(const QString& dataRoot, const QString& serverPath,
                                      const QStringList& arguments, int timeoutMs = 30000);

// The socket and lock names for a data root: the GUID and a short hash of the root, in the user's
// runtime folder.
QString SingleInstanceBasePath(const QString& dataRoot);

}  // namespace vexo
