#pragma once
namespace vantrel {

// Whether the launch cycle goes on after a phase, or must end with nothing more staged.
enum class Go { On, Stop };

}  // namespace vantrel
