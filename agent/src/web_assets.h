// The files the agent serves from memory: its own page and ommica.js.
#pragma once

#include <string_view>

namespace agent {

struct WebAsset {
  std::string_view path;  // "/ommica.js"
  std::string_view contentType;
  std::string_view content;
};

// The asset served at path ("/" is the page), or null.
const WebAsset *findWebAsset(std::string_view path);

}  // namespace agent
