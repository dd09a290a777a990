// The SDL2 window backend. Mouse and key events become the program's desktop-style events
// (keys as virtual-key codes); the window surface is streamed to a texture on present.
#include "platform/sdl/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shared_library.h"

namespace tv {

// Joins the shared window surface to SDL: drawing changes only the pixels in memory, and
// presenting uploads them to a texture and shows it. Polling hands out posted events first, then
// translates SDL events until one has a meaning for the program. Sizes flow the other way, from
// SDL into the surface, and the next present rebuilds the texture to match. The handles below are
// null until the window is created and again after it is destroyed.
struct SdlPlatform::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
};

namespace {

// SDL is opened when a window is asked for, not when the program starts: the library and
// the dozens it brings (X11, Wayland, sound servers) would cost every headless and batch run
// their loading time. The calls go through this table, typed from SDL's own declarations.
#define TV_SDL_CALLS(X) \
  X(CreateRenderer) \
  X(CreateTexture) \
  X(CreateWindow) \
  X(Delay) \
  X(DestroyRenderer) \
  X(DestroyTexture) \
  X(DestroyWindow) \
  X(GetDesktopDisplayMode) \
  X(GetError) \
  X(GetModState) \
  X(GetMouseState) \
  X(GetWindowSize) \
  X(Init) \
  X(PeepEvents) \
  X(PollEvent) \
  X(PumpEvents) \
  X(PushEvent) \
  X(Quit) \
  X(RenderClear) \
  X(RenderCopy) \
  X(RenderPresent) \
  X(SetHint) \
  X(SetWindowTitle) \
  X(ShowSimpleMessageBox) \
  X(UpdateTexture) \
  X(WaitEvent) \
  X(WaitEventTimeout) \
  X(free)

struct SdlCalls {
#define TV_SDL_FIELD(name) decltype(&::SDL_##name) name = nullptr;
  TV_SDL_CALLS(TV_SDL_FIELD)
#undef TV_SDL_FIELD
};

SdlCalls sdl;

// Opens the library and fills the table once; false with the reason on stderr when the
// library or one of its calls is missing.
bool load_sdl() {
  static const bool loaded = [] {
    std::string why;
#define TV_SDL_ENTRY(name) LibraryCall{"SDL_" #name, call_slot(sdl.name)},
    const bool ok = open_library("libSDL2-2.0.so.0", {TV_SDL_CALLS(TV_SDL_ENTRY)}, why);
#undef TV_SDL_ENTRY
    if (!ok) std::fprintf(stderr, "torvane: cannot open a window: %s\n", why.c_str());
    return ok;
  }();
  return loaded;
}

// SDL key codes to the virtual-key codes the command table and the window procedure use.
uint16_t virtual_key(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return uint16_t('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return uint16_t('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return uint16_t(0x70 + (k - SDLK_F1));
  switch (k) {
    case SDLK_TAB: return vk::Tab;
    case SDLK_PAUSE: return vk::Pause;
    case SDLK_ESCAPE: return vk::Escape;
    case SDLK_SPACE: return vk::Space;
    case SDLK_UP: return vk::Up;
    case SDLK_HOME: return vk::Home;
    case SDLK_DOWN: return 0x28;
    case SDLK_LEFT: return 0x25;
    case SDLK_RIGHT: return 0x27;
    case SDLK_RETURN: return 0x0D;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_KP_PLUS: return vk::Add;
    case SDLK_KP_MINUS: return vk::Subtract;
    default: return 0;
  }
}

}  // namespace

SdlPlatform::SdlPlatform() : impl(std::make_unique<Impl>()) {
  // The X11 window class: SDL reads it from the environment (older releases) or the app name.
  setenv("SDL_VIDEO_X11_WMCLASS", "Polvex", 1);
  // Without a display SDL may still start on a console driver and show nothing at all.
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
  if (!(driver && *driver) && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    std::fputs("torvane: no display (set DISPLAY, or use --headless)\n", stderr);
    return;
  }
  if (!load_sdl()) return;
  sdl.SetHint(SDL_HINT_APP_NAME, "Polvex");
  sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  started = sdl.Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  if (!started) std::fprintf(stderr, "torvane: cannot open a window: %s\n", sdl.GetError());
}

SdlPlatform::~SdlPlatform() {
  destroy_window();
  if (started) sdl.Quit();
}

void SdlPlatform::screen_size(int& width, int& height) {
  SDL_DisplayMode mode;
  if (sdl.GetDesktopDisplayMode(0, &mode) == 0) {
    width = mode.w;
    height = mode.h;
  } else {
    width = 1920;
    height = 1080;
  }
}

bool SdlPlatform::create_window(int width, int height) {
  impl->window = sdl.CreateWindow("Torvane", 0, 0, width, height,
                                  SDL_WINDOW_SHOWN);
  if (!impl->window) return false;
  impl->renderer = sdl.CreateRenderer(impl->window, -1, 0);
  if (!impl->renderer) impl->renderer = sdl.CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
  if (!impl->renderer) return false;
  // The drawing area is what the window manager granted, which may differ from the request.
  int w = width, h = height;
  sdl.GetWindowSize(impl->window, &w, &h);
  resize_surface(w, h);
  Event paint;
  paint.kind = EventKind::Paint;
  posted.push_back(paint);
  return true;
}

void SdlPlatform::destroy_window() {
  if (impl->texture) sdl.DestroyTexture(impl->texture);
  if (impl->renderer) sdl.DestroyRenderer(impl->renderer);
  if (impl->window) sdl.DestroyWindow(impl->window);
  impl->texture = nullptr;
  impl->renderer = nullptr;
  impl->window = nullptr;
}

bool SdlPlatform::poll_event(Event& e) {
  if (pop_posted(e)) return true;
  SDL_Event s;
  while (sdl.PollEvent(&s)) {
    e = Event{};
    switch (s.type) {
      case SDL_QUIT:
        e.kind = EventKind::Destroy;
        return true;
      case SDL_WINDOWEVENT:
        if (s.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          resize_surface(s.window.data1, s.window.data2);
          e.kind = EventKind::Size;
          e.width = s.window.data1;
          e.height = s.window.data2;
          return true;
        }
        if (s.window.event == SDL_WINDOWEVENT_EXPOSED) {
          e.kind = EventKind::Paint;
          return true;
        }
        if (s.window.event == SDL_WINDOWEVENT_CLOSE) {
          e.kind = EventKind::Destroy;
          return true;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const bool down = s.type == SDL_MOUSEBUTTONDOWN;
        if (s.button.button == SDL_BUTTON_LEFT)
          e.kind = down ? EventKind::LButtonDown : EventKind::LButtonUp;
        else if (s.button.button == SDL_BUTTON_RIGHT)
          e.kind = down ? EventKind::RButtonDown : EventKind::RButtonUp;
        else if (s.button.button == SDL_BUTTON_MIDDLE)
          e.kind = down ? EventKind::MButtonDown : EventKind::MButtonUp;
        else
          break;
        {
          const SDL_Keymod mod = sdl.GetModState();
          e.modifiers = uint8_t(((mod & KMOD_CTRL) ? keymod::Ctrl : 0) | ((mod & KMOD_SHIFT) ? keymod::Shift : 0));
        }
        e.x = s.button.x;
        e.y = s.button.y;
        return true;
      }
      case SDL_MOUSEMOTION: {
        // Moves waiting in a row become the last of them, as the desktop's own move message
        // does; one event per main-loop turn would otherwise trail behind the pointer.
        SDL_Event next;
        while (sdl.PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
               next.type == SDL_MOUSEMOTION) {
          sdl.PeepEvents(&next, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
          s = next;
        }
        e.kind = EventKind::MouseMove;
        e.x = s.motion.x;
        e.y = s.motion.y;
        return true;
      }
      case SDL_DROPFILE: {
        e.kind = EventKind::Drop;
        if (s.drop.file) {
          e.path = s.drop.file;
          sdl.free(s.drop.file);
        }
        if (e.path.empty()) break;
        return true;
      }
      case SDL_MOUSEWHEEL: {
        const int notches = s.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -s.wheel.y : s.wheel.y;
        if (notches == 0) break;  // a sideways scroll
        e.kind = EventKind::MouseWheel;
        e.wheel = notches;
        sdl.GetMouseState(&e.x, &e.y);
        return true;
      }
      case SDL_KEYDOWN: {
        const uint16_t key = virtual_key(s.key.keysym.sym);
        if (!key) break;
        e.kind = EventKind::KeyDown;
        e.key = key;
        e.modifiers = uint8_t(((s.key.keysym.mod & KMOD_CTRL) ? keymod::Ctrl : 0) |
                              ((s.key.keysym.mod & KMOD_SHIFT) ? keymod::Shift : 0));
        return true;
      }
      default:
        break;
    }
  }
  return false;
}

bool SdlPlatform::wait_event(Event& e, int timeoutMs) {
  if (pop_posted(e)) return true;
  // Without an event to fill SDL only waits, leaving the event in its queue for poll_event.
  if (sdl.WaitEventTimeout(nullptr, timeoutMs) == 0) return false;
  return poll_event(e);
}

void SdlPlatform::present() {
  if (!impl->renderer || surfaceWidth <= 0 || surfaceHeight <= 0) return;
  if (!impl->texture || impl->textureWidth != surfaceWidth || impl->textureHeight != surfaceHeight) {
    if (impl->texture) sdl.DestroyTexture(impl->texture);
    impl->texture = sdl.CreateTexture(impl->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                      surfaceWidth, surfaceHeight);
    impl->textureWidth = surfaceWidth;
    impl->textureHeight = surfaceHeight;
    if (!impl->texture) return;
  }
  sdl.UpdateTexture(impl->texture, nullptr, pixels.data(), surfaceWidth * 4);
  sdl.RenderClear(impl->renderer);
  const SDL_Rect r{0, 0, surfaceWidth, surfaceHeight};
  sdl.RenderCopy(impl->renderer, impl->texture, nullptr, &r);
  sdl.RenderPresent(impl->renderer);
}

bool SdlPlatform::window_message_box(const char* text) {
  constexpr int kIcon = 24, kPad = 12, kRowH = 16;
  const std::string line = text;
  const std::string hint = "OK: Return, Escape or a click";
  const int textW = int(std::max(line.size(), hint.size())) * 8;
  const int w = kPad + kIcon + kPad + textW + kPad, h = kPad + kRowH + kPad + kRowH + kPad;
  if (!impl->window || !textDrawer || w + 2 > surfaceWidth || h + 2 > surfaceHeight) return false;
  const std::vector<uint32_t> saved = pixels;
  const int x0 = (surfaceWidth - w) / 2, y0 = (surfaceHeight - h) / 2;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const bool edge = y == y0 || y == y0 + h - 1 || x == x0 || x == x0 + w - 1;
      pixels[size_t(y) * surfaceWidth + x] = edge ? 0xFFFFFF : 0x202020;
    }
  // The error mark: a red square with a white "!".
  for (int y = y0 + kPad; y < y0 + kPad + kIcon; ++y)
    for (int x = x0 + kPad; x < x0 + kPad + kIcon; ++x) pixels[size_t(y) * surfaceWidth + x] = 0xC00000;
  uint32_t* origin = pixels.data();
  textDrawer(origin, surfaceWidth, x0 + kPad + kIcon / 2 - 4, y0 + kPad + (kIcon - kRowH) / 2, "!");
  const int tx = x0 + kPad + kIcon + kPad;
  textDrawer(origin, surfaceWidth, tx, y0 + kPad, line.c_str());
  textDrawer(origin, surfaceWidth, tx, y0 + kPad + kRowH + kPad, hint.c_str());
  present();
  SDL_Event e;
  bool done = false;
  while (!done && sdl.WaitEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        done = k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE || k == SDLK_SPACE;
        break;
      }
      case SDL_MOUSEBUTTONUP: done = true; break;
      case SDL_QUIT:
        sdl.PushEvent(&e);  // the main loop still ends the program
        done = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          sdl.PushEvent(&e);
          done = true;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          present();
        }
        break;
      default: break;
    }
  }
  if (pixels.size() == saved.size()) pixels = saved;
  present();
  return true;
}

void SdlPlatform::message_box(const char* text) {
  present();
  // Drawn into the window, where the keyboard already is; the desktop's own box (the error
  // icon, no caption of the program's) where that cannot be done.
  if (window_message_box(text)) return;
  if (sdl.ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "", text, impl->window) != 0)
    std::fprintf(stderr, "message box: %s\n", text);
}

bool SdlPlatform::open_file_dialog(DialogKind kind, std::string& path) {
  present();
  unavailable = false;
  if (take_startup_object(kind, path)) return true;
  return desktop_file_dialog(kind, path, &unavailable);
}

bool SdlPlatform::save_file_dialog(std::string& path) {
  present();
  return desktop_save_dialog(path);
}

bool SdlPlatform::has_file_chooser() const { return desktop_chooser_installed(); }

void SdlPlatform::sleep_ms(int ms) { sdl.Delay(Uint32(ms)); }

void SdlPlatform::keep_alive() { sdl.PumpEvents(); }

void SdlPlatform::set_title(const char* title) {
  if (impl->window) sdl.SetWindowTitle(impl->window, title);
}

void SdlPlatform::exit_process(int code) {
  // std::exit does not destroy objects on the stack, so the window is taken down explicitly first.
  destroy_window();
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

}  // namespace tv
