#pragma once
// Faces opened straight from the font files of the application package with FreeType and cairo,
// apart from kit::Font's own cache, so tests can check what the kit measures and draws against
// what the font file itself says.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <string_view>

#include "kit/store/Bundle.h"

namespace kit::testing {

enum class Emboldened { No, Yes };

// The first face of fonts/<file> in the package, or nullptr when it cannot be opened. Every call
// opens the file anew; the faces live until the process ends.
inline cairo_font_face_t* referenceFace(std::string_view file, Emboldened emboldened) {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    const auto dot = file.rfind('.');
    const auto path = Bundle::main().pathForResource(
        std::string("fonts/") + std::string(file.substr(0, dot)), file.substr(dot + 1));
    FT_Face face = nullptr;
    if (!library || !path || FT_New_Face(library, path->c_str(), 0, &face) != 0) return nullptr;
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (emboldened == Emboldened::Yes) {
        cairo_ft_font_face_set_synthesize(cairoFace, CAIRO_FT_SYNTHESIZE_BOLD);
    }
    return cairoFace;
}

inline cairo_font_face_t* referenceFallbackFace(Emboldened emboldened) {
    return referenceFace("wqy-microhei.ttc", emboldened);
}

// Advance width of one line in `face` at `size`, unhinted.
inline double referenceAdvance(cairo_font_face_t* face, double size, const std::string& text) {
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, size, size);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* font = cairo_scaled_font_create(face, &fontMatrix, &ctm, options);
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(font, text.c_str(), &extents);
    cairo_scaled_font_destroy(font);
    cairo_font_options_destroy(options);
    return extents.x_advance;
}

}  // namespace kit::testing
