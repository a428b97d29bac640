// rvx-gallery [output.png|output.jpg]: renders the widget gallery off-screen into an image.
#include <cstdio>
#include <string>

#include "gallery_scene.h"

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "gallery.png";
    std::string error;
    if (!rv::renderGallery(path, &error)) {
        std::fprintf(stderr, "rvx-gallery: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
