// The demo's one visual language: the palette family every picture is drawn in and the
// one typeface all type is set in. Pictures take their colours from here (key colours,
// and ramps between them as stops for sample_stops and ramp_stops) instead of choosing
// their own, so ten scenes read as one show. Vary light and mood, never the family.
//
// The family is built around the palettes the scenes fix in code, which the pictures
// cannot change: the credits' fire ramp (black, ember red, orange), the station's bands
// of slate teal, ochre and orange, the goo's blue-grey ramp, the globe's dark teal ramp
// and the mask's swinging violet-grey. So:
//   night   deep indigo and slate teal, the ground of every dark picture;
//   ember   ember red through orange to amber, the light of every picture;
//   cream   a pale warm cream, for highlights and type on dark;
//   violet  one accent, for the cool side of skies, rims and nebulae.
//
// How each scene speaks it. The thread is a low sun at dusk, in every scene that has
// pictures, each time seen another way:
//   splash and title  a print of a great sun rising behind ridges over a lake, the title
//                     across it; the title keeps only its greys, so it is drawn in flat
//                     tones that its row-by-row dissolve breaks up cleanly;
//   hall              the scene's own grey ramp; its panel the hall's own wall drawn the
//                     same way, a window onto the sunset whose light warms the stone; a
//                     seal of ember wax on the print;
//   pylons            a dusk over dunes: indigo overhead, violet, ember at the horizon,
//                     an amber sun, far pylons against it;
//   globe             the scene's teal ramp; the sprite the planet's sun in amber and
//                     ember with the violet dust it lights, the sheet a cream crescent moon;
//   mask              the scene's violet-grey wall; the poster and strip a stage in ember
//                     velvet and dark wood under amber footlights;
//   credits           the scene's fire ramp; the type set heavy so it glows;
//   station           the scene's slate teal, ochre and orange bands (no pictures);
//   goo               the scene's blue-grey ramp; the backdrop the sunset seen from under
//                     water, gold through the surface, slate teal and indigo below;
//   ring              the star the ring turns about, amber and cream on black, violet dust;
//   finale            a colonnade against the sunset over a lake, the walkers dark against
//                     it rimmed in gold, the title in the frieze.
#pragma once

#include <string>
#include <vector>

#include "tools/mkdata/draw.h"

namespace mkdata::style {

// ---- key colours (0..255 per channel) ----

// Night: from the blackest ground to the slate teal the station scene is built on.
inline constexpr rgb ink{6, 7, 16};
inline constexpr rgb night{16, 16, 42};        // deep indigo night
inline constexpr rgb indigo{36, 32, 84};
inline constexpr rgb slate_teal{19, 71, 84};   // the station's first band
inline constexpr rgb slate{50, 54, 64};        // the station's grey band
inline constexpr rgb blue_grey{40, 60, 80};    // the goo's ramp
inline constexpr rgb pale_teal{128, 176, 182};

// Ember: the light, from a deep ember red to amber.
inline constexpr rgb ember_deep{104, 16, 8};
inline constexpr rgb ember{200, 80, 10};       // the station's orange band
inline constexpr rgb amber{252, 168, 56};
inline constexpr rgb gold{236, 196, 110};

// Highlights and type.
inline constexpr rgb cream{246, 234, 208};

// The accent.
inline constexpr rgb violet{118, 60, 160};
inline constexpr rgb violet_grey{78, 62, 84};  // the mask's swinging background, at its lightest

// ---- ramps (stops at 0..1, sorted) ----

// Night to light through slate teal: dark grounds, cool light.
inline const std::vector<stop> night_ramp = {{0, ink}, {0.3f, night}, {0.6f, slate_teal}, {0.85f, pale_teal}, {1, cream}};
// Ember to light: fire, lamps, warm highlights.
inline const std::vector<stop> ember_ramp = {{0, ink}, {0.3f, ember_deep}, {0.6f, ember}, {0.82f, amber}, {1, cream}};
// A dusk sky, overhead to the horizon: indigo, violet, ember, amber.
inline const std::vector<stop> dusk_ramp = {{0, night}, {0.35f, indigo}, {0.6f, violet}, {0.82f, ember}, {1, amber}};
// The accent's own ramp, for nebulae and rims.
inline const std::vector<stop> violet_ramp = {{0, ink}, {0.4f, indigo}, {0.7f, violet}, {1, cream}};

// ---- the typeface ----

// League Spartan (Debian's fonts-league-spartan), a geometric sans in eight weights:
// the splash, the title and the credits are all set in it. Light weights for fine
// engraved type, heavy weights for type that must glow at small sizes.
namespace type {
inline const std::string extra_light = "LeagueSpartan-ExtraLight.otf";
inline const std::string light = "LeagueSpartan-Light.otf";
inline const std::string regular = "LeagueSpartan-Regular.otf";
inline const std::string medium = "LeagueSpartan-Medium.otf";
inline const std::string semi_bold = "LeagueSpartan-SemiBold.otf";
inline const std::string bold = "LeagueSpartan-Bold.otf";
inline const std::string extra_bold = "LeagueSpartan-ExtraBold.otf";
inline const std::string black = "LeagueSpartan-Black.otf";
}  // namespace type

inline text_style set_in(const std::string& weight, float size_px, float tracking_px = 0) { return {weight, size_px, tracking_px}; }

}  // namespace mkdata::style
