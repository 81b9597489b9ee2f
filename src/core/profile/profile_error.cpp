/*
 * Asks the session whether its start-up was aborted, and supplies the failed result a refused save
 * returns.
 */
#include "core/profile/profile_error.h"

#include "core/state/session.h"

namespace vexo {

bool SavesRefused(const Session* session)
{
    return session && session->startupAborted();
}

WriteResult RefusedSave()
{
    return WriteResult{false, QStringLiteral("the start-up was aborted; nothing is saved")};
}

}  // namespace vexo
