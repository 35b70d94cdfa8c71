#pragma once

// The whole public surface of the rename core.
#include "velotrim/error.h"
#include "velotrim/file_import.h"
#include "velotrim/file_safety.h"
#include "velotrim/filename.h"
#include "velotrim/mapping.h"
#include "velotrim/rename_engine.h"
#include "velotrim/rename_preview.h"
#include "velotrim/rename_report.h"
#include "velotrim/rename_rules.h"
#include "velotrim/types.h"
#include "velotrim/unique_fd.h"
#include "velotrim/url.h"
#include "velotrim/uuid.h"
