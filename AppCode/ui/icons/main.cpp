// quenth_palette_icons FOLDER: draws the palette buttons' pictures (and the share dialog's display
// picture and the toasts' information mark) as PNG files of the names the views ask for, into the
// bundle's resources. Simple line pictures with cairo, white on transparent, green where the
// names say so, for the dark palette.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {
constexpr int kSide = 64;  // drawn at twice the largest button size, scaled down when shown
constexpr double kLine = 4;
constexpr double kPi = 3.14159265358979323846;

struct Colour {
  double r, g, b, a;
};
constexpr Colour kWhite{0.95, 0.95, 0.95, 1};
constexpr Colour kBright{1, 1, 1, 1};
constexpr Colour kGreen{0.25, 0.80, 0.35, 1};
constexpr Colour kGrey{0.55, 0.55, 0.55, 1};
constexpr Colour kRed{0.90, 0.25, 0.20, 1};
constexpr Colour kBlue{0.149, 0.502, 0.922, 1};

void set(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void slash(cairo_t* cr, Colour c) {
  set(cr, c);
  cairo_move_to(cr, 12, 12);
  cairo_line_to(cr, 52, 52);
  cairo_stroke(cr);
}

void microphone(cairo_t* cr, Colour c) {
  set(cr, c);
  roundedRect(cr, 24, 8, 16, 30, 8);
  cairo_fill(cr);
  cairo_arc(cr, 32, 30, 15, 0, kPi);
  cairo_stroke(cr);
  cairo_move_to(cr, 32, 45);
  cairo_line_to(cr, 32, 55);
  cairo_move_to(cr, 22, 55);
  cairo_line_to(cr, 42, 55);
  cairo_stroke(cr);
}

void handset(cairo_t* cr, Colour c) {
  set(cr, c);
  cairo_save(cr);
  cairo_translate(cr, 32, 32);
  cairo_rotate(cr, -kPi / 4);
  roundedRect(cr, -22, -7, 44, 14, 7);
  cairo_fill(cr);
  roundedRect(cr, -24, -2, 12, 16, 4);
  roundedRect(cr, 12, -2, 12, 16, 4);
  cairo_fill(cr);
  cairo_restore(cr);
}

void camera(cairo_t* cr, Colour c) {
  set(cr, c);
  roundedRect(cr, 6, 18, 36, 28, 5);
  cairo_fill(cr);
  cairo_move_to(cr, 44, 32);
  cairo_line_to(cr, 58, 20);
  cairo_line_to(cr, 58, 44);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void monitor(cairo_t* cr, Colour c) {
  set(cr, c);
  roundedRect(cr, 6, 10, 52, 34, 4);
  cairo_stroke(cr);
  cairo_move_to(cr, 32, 44);
  cairo_line_to(cr, 32, 52);
  cairo_move_to(cr, 20, 54);
  cairo_line_to(cr, 44, 54);
  cairo_stroke(cr);
}

// The toasts' information mark: a blue disc with a white "i".
void information(cairo_t* cr) {
  set(cr, kBlue);
  cairo_arc(cr, 32, 32, 30, 0, 2 * kPi);
  cairo_fill(cr);
  set(cr, kBright);
  cairo_arc(cr, 32, 18, 5, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_set_line_width(cr, 2 * kLine);
  cairo_move_to(cr, 32, 30);
  cairo_line_to(cr, 32, 50);
  cairo_stroke(cr);
}

void screenShare(cairo_t* cr, Colour c) {
  monitor(cr, c);
  cairo_move_to(cr, 32, 38);
  cairo_line_to(cr, 32, 18);
  cairo_move_to(cr, 24, 26);
  cairo_line_to(cr, 32, 18);
  cairo_line_to(cr, 40, 26);
  cairo_stroke(cr);
}

void pencil(cairo_t* cr, Colour c) {
  set(cr, c);
  cairo_save(cr);
  cairo_translate(cr, 32, 32);
  cairo_rotate(cr, kPi / 4);
  cairo_rectangle(cr, -6, -24, 12, 36);
  cairo_fill(cr);
  cairo_move_to(cr, -6, 14);
  cairo_line_to(cr, 6, 14);
  cairo_line_to(cr, 0, 26);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

void people(cairo_t* cr, Colour c) {
  set(cr, c);
  cairo_arc(cr, 24, 22, 8, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_arc(cr, 24, 52, 16, kPi, 2 * kPi);
  cairo_fill(cr);
  cairo_arc(cr, 44, 24, 6, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_arc(cr, 46, 50, 12, kPi, 2 * kPi);
  cairo_fill(cr);
}

void bubble(cairo_t* cr, Colour c) {
  set(cr, c);
  roundedRect(cr, 8, 10, 48, 34, 8);
  cairo_fill(cr);
  cairo_move_to(cr, 18, 42);
  cairo_line_to(cr, 14, 56);
  cairo_line_to(cr, 30, 42);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void hand(cairo_t* cr, Colour c) {
  set(cr, c);
  roundedRect(cr, 18, 28, 28, 28, 8);
  cairo_fill(cr);
  for (int i = 0; i < 4; ++i) {
    roundedRect(cr, 18 + i * 7.5, 8 + (i == 0 || i == 3 ? 6 : 0), 6, 26, 3);
    cairo_fill(cr);
  }
  roundedRect(cr, 8, 30, 14, 6, 3);
  cairo_fill(cr);
}

void bell(cairo_t* cr, Colour c) {
  set(cr, c);
  cairo_move_to(cr, 12, 46);
  cairo_curve_to(cr, 18, 40, 16, 14, 32, 12);
  cairo_curve_to(cr, 48, 14, 46, 40, 52, 46);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_arc(cr, 32, 50, 5, 0, 2 * kPi);
  cairo_fill(cr);
}

void bar(cairo_t* cr, Colour c) {
  set(cr, c);
  cairo_move_to(cr, 14, 44);
  cairo_line_to(cr, 50, 44);
  cairo_stroke(cr);
}

void box(cairo_t* cr, Colour c) {
  set(cr, c);
  cairo_rectangle(cr, 14, 14, 36, 36);
  cairo_stroke(cr);
}

void stopSquare(cairo_t* cr, Colour c) {
  set(cr, c);
  roundedRect(cr, 14, 14, 36, 36, 4);
  cairo_fill(cr);
}

void backArrow(cairo_t* cr, Colour c) {
  set(cr, c);
  cairo_move_to(cr, 52, 32);
  cairo_line_to(cr, 14, 32);
  cairo_move_to(cr, 28, 18);
  cairo_line_to(cr, 14, 32);
  cairo_line_to(cr, 28, 46);
  cairo_stroke(cr);
}

struct Icon {
  const char* name;
  std::function<void(cairo_t*)> draw;
};

bool write(const std::string& folder, const Icon& icon) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, kLine);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  icon.draw(cr);
  cairo_destroy(cr);
  const std::string path = folder + "/" + icon.name + ".png";
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "quenth_palette_icons: cannot write %s\n", path.c_str());
  return ok;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quenth_palette_icons FOLDER\n");
    return 2;
  }
  const auto muted = [](Colour c) {
    return [c](cairo_t* cr) {
      microphone(cr, c);
      slash(cr, kRed);
    };
  };
  const std::vector<Icon> icons{
      {"screenshare_s2", [](cairo_t* cr) { screenShare(cr, kWhite); }},
      {"screen-share2", [](cairo_t* cr) { screenShare(cr, kBright); }},
      {"annotate_s2", [](cairo_t* cr) { pencil(cr, kWhite); }},
      {"annotate2", [](cairo_t* cr) { pencil(cr, kBright); }},
      {"attendee_s2", [](cairo_t* cr) { people(cr, kWhite); }},
      {"attendee2", [](cairo_t* cr) { people(cr, kBright); }},
      {"camera_s2", [](cairo_t* cr) { camera(cr, kWhite); }},
      {"CameraGreen_s2", [](cairo_t* cr) { camera(cr, kGreen); }},
      {"camera2", [](cairo_t* cr) { camera(cr, kGreen); }},
      {"cameraDefault2", [](cairo_t* cr) { camera(cr, kBright); }},
      {"chat_s2", [](cairo_t* cr) { bubble(cr, kWhite); }},
      {"chat2", [](cairo_t* cr) { bubble(cr, kBright); }},
      {"raisedHands_s2", [](cairo_t* cr) { hand(cr, kWhite); }},
      {"raiseHand2", [](cairo_t* cr) { hand(cr, kBright); }},
      {"notifications_s2", [](cairo_t* cr) { bell(cr, kWhite); }},
      {"notifications2", [](cairo_t* cr) { bell(cr, kBright); }},
      {"minimize_s2", [](cairo_t* cr) { bar(cr, kWhite); }},
      {"minimize2", [](cairo_t* cr) { bar(cr, kBright); }},
      {"maximize_s2", [](cairo_t* cr) { box(cr, kWhite); }},
      {"maximize2", [](cairo_t* cr) { box(cr, kBright); }},
      {"mic_s2", [](cairo_t* cr) { microphone(cr, kWhite); }},
      {"mic_disabled", [](cairo_t* cr) { microphone(cr, kGrey); }},
      {"stdmic_default-hover", [](cairo_t* cr) { microphone(cr, kBright); }},
      {"stdmicMute2", muted(kBright)},
      {"MicrophoneGreen_s2", [](cairo_t* cr) { microphone(cr, kGreen); }},
      {"mic2", [](cairo_t* cr) { microphone(cr, kGreen); }},
      {"TelephonyDisconnected_s2", [](cairo_t* cr) { handset(cr, kWhite); }},
      {"phone_mute-connected_hover",
       [](cairo_t* cr) {
         handset(cr, kGreen);
         slash(cr, kRed);
       }},
      {"phone_active-connected_hover", [](cairo_t* cr) { handset(cr, kGreen); }},
      {"audioConference", [](cairo_t* cr) { handset(cr, kGrey); }},
      {"stopsharing_s2", [](cairo_t* cr) { stopSquare(cr, kBright); }},
      {"back_s2", [](cairo_t* cr) { backArrow(cr, kWhite); }},
      {"NSComputer", [](cairo_t* cr) { monitor(cr, kGrey); }},
      {"infoIcon", information},
  };
  bool ok = true;
  for (const Icon& icon : icons) ok = write(argv[1], icon) && ok;
  return ok ? 0 : 1;
}
