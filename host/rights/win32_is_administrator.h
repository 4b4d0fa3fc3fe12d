#pragma once

namespace vantrel {

// Whether the calling user's token holds the built-in Administrators group, in any
// state; always false outside the NT family.
bool IsAdministrator();
// The same whatever the system's version says of itself.
bool tokenHoldsAdministrators();

}  // namespace vantrel
