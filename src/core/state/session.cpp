/*
 * Stores the login's data, ending the folder with a slash so that filePath can simply append
 * names.
 */
#include "core/state/session.h"

#include "core/base/linefile.h"

namespace vexo {

Session::Session(AppState& app, const QString& dataFolder, const QByteArray& programPassword)
    : app_(app), dataFolder_(WithTrailingSlash(dataFolder)), programPassword_(programPassword)
{
}

Session::~Session() = default;

}  // namespace vexo
