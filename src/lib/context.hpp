// The application context the framework runs the program from.
#pragma once

#include "framework/framework.hpp"
#include "lib/assets.hpp"

namespace sw {

inline constexpr const char* PRODUCT_NAME = "Scribwell";
inline constexpr const char* APP_IDENTIFIER = "com.vantelo.scribwell";

std::vector<fw::WindowDesc> window_descriptions();
fw::WindowIcon window_icon();

// Every value is a constant of the build (only scribwell-test lets the tests
// point the updater elsewhere, see settings.hpp). The assets move into the context.
fw::Context build_app_context(PageAssets assets);

}  // namespace sw
