// The public root certificates that the AI request trusts, built into the executable.
#pragma once

#include <string_view>

namespace sw {

// PEM text of the roots, taken from the build machine's CA bundle at build time.
std::string_view ca_bundle_pem();

}  // namespace sw
