#pragma once
// The SMTP session of the send paths over the program's SMTP client.

#include "transport/send/send_mail.h"

namespace vexo {

// A factory that makes one SmtpClient-backed session per send.
SmtpSessionFactory NetSmtpSessionFactory();

}  // namespace vexo
