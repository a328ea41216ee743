// Where the web profile and the pages' downloads live.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "framework/framework.hpp"

namespace sw::fw::gtk {

// Per user and persistent: "<product>/webview" in the user's profile folder
// (files::Folder::Profile).
std::string profile_data_dir(const std::string& product);
std::string profile_cache_dir(const std::string& product);

// Makes the profile's folder private. An error when it, or the product folder
// around it, belongs to another user: such a profile is not used. A folder that
// cannot be made is no error here; the web view then keeps nothing.
Status claim_profile_dir(const std::string& product);

// SW_DOWNLOAD_DIR, else the context's folder, else the user's download folder.
std::string download_dir(const Context& context);

// A path in dir for this suggested name that names no existing file:
// "name.ext", then "name (1).ext", "name (2).ext", ...
std::string unique_download_path(const std::string& dir, const std::string& suggested);

// Called when a download has ended: {"suggested", "name", "folder"} of the
// saved file, or "error" (with empty name and folder) when it was not saved.
using DownloadLanded = std::function<void(const json&)>;

// Saves every download of the context's pages under download_dir.
void handle_downloads(WebKitWebContext* context, std::string dir, DownloadLanded landed);

}  // namespace sw::fw::gtk
