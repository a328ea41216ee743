#pragma once

#include "framework/framework.hpp"

namespace sw {

// The application setup_hook was called with, or nullptr before that.
fw::App* current_app();

}  // namespace sw
