#pragma once
// The routines every subsystem shares, in one include.

#include "core/base/date_texts.h"
#include "core/base/daynumber.h"
#include "core/base/file_routines.h"
#include "core/base/linefile.h"
#include "core/base/mail_addresses.h"
#include "core/base/system_routines.h"
#include "core/base/text_routines.h"
#include "core/base/zip_routines.h"
