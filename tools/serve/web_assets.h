// The page's files, built into the program from web/ (every asset is served by the
// program itself: the page works without any other site).
#ifndef QV4200_TOOL_SERVE_WEB_ASSETS_H
#define QV4200_TOOL_SERVE_WEB_ASSETS_H

#include <cstddef>
#include <span>

namespace qv4200::serve {

struct WebAsset {
    const char* path;  // "/panel.js"
    const char* contentType;
    const unsigned char* data;
    std::size_t size;
};

std::span<const WebAsset> webAssets();

}  // namespace qv4200::serve

#endif
