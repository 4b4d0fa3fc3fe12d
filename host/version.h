#pragma once
// The one place the programs' version is kept: both version resources and the release's
// name are made from it.
#define VANTREL_VERSION_MAJOR 1
#define VANTREL_VERSION_MINOR 1
#define VANTREL_VERSION_PATCH 0
#define VANTREL_VERSION_TEXT "1.1.0.0"  // as the version resource shows it
