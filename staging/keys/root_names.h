#pragma once
// The registry's roots as registry files name them.
namespace vantrel {

inline constexpr char kLocalMachineName[] = "HKEY_LOCAL_MACHINE";
inline constexpr char kCurrentUserName[] = "HKEY_CURRENT_USER";
inline constexpr char kUsersName[] = "HKEY_USERS";

}  // namespace vantrel
