/*
 * Binds the GDI+ flat API at run time. Start loads gdiplus.dll once per process, looks up every
 * export the splash needs into the shared Functions record and starts GDI+. Each wrapper forwards
 * to its looked-up function only when all of that succeeded, and otherwise returns kNotLoaded, so
 * Start must come before the wrappers can do anything. GdiPlus hands out the one GdiPlusLibrary
 * instance.
 */
#include "ui/win32/splash_gdiplus.h"

#include <mutex>

namespace platform::win32 {
namespace {

constexpr int kNotLoaded = 18;  // GDI+ "GdiplusNotInitialized"

// Laid out as GDI+'s startup input record: version 1, no debug callback, and GDI+'s own background
// thread left on.
struct StartupInput {
    UINT32 version = 1;
    void* debugEventCallback = nullptr;
    BOOL suppressBackgroundThread = FALSE;
    BOOL suppressExternalCodecs = FALSE;
};

using Startup = int(WINAPI*)(ULONG_PTR*, const StartupInput*, void*);
using LoadFromFile = int(WINAPI*)(const wchar_t*, void**);
using Clone = int(WINAPI*)(void*, void**);
using GetSize = int(WINAPI*)(void*, UINT*);
using Dispose = int(WINAPI*)(void*);
using FromHdc = int(WINAPI*)(HDC, void**);
using DrawRect = int(WINAPI*)(void*, void*, INT, INT, INT, INT);

struct Functions {
    LoadFromFile loadFromFile = nullptr;
    Clone clone = nullptr;
    GetSize width = nullptr;
    GetSize height = nullptr;
    Dispose dispose = nullptr;
    FromHdc fromHdc = nullptr;
    DrawRect drawRect = nullptr;
    Dispose deleteGraphics = nullptr;
    bool ready = false;
};

Functions& Loaded() {
    static Functions functions;
    return functions;
}

template <typename F>
F Find(HMODULE module, const char* name) {
    // GetProcAddress yields a generic procedure pointer; going through void* converts it to the
    // typed signature, and a missing export gives null.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool GdiPlusLibrary::Start() {
    static std::once_flag once;
    // call_once makes concurrent first calls wait for one load; a failed load is not retried, and
    // later calls just report ready.
    std::call_once(once, [] {
        HMODULE module = LoadLibraryW(L"gdiplus.dll");
        if (!module) return;
        Functions& f = Loaded();
        auto startup = Find<Startup>(module, "GdiplusStartup");
        f.loadFromFile = Find<LoadFromFile>(module, "GdipLoadImageFromFile");
        f.clone = Find<Clone>(module, "GdipCloneImage");
        f.width = Find<GetSize>(module, "GdipGetImageWidth");
        f.height = Find<GetSize>(module, "GdipGetImageHeight");
        f.dispose = Find<Dispose>(module, "GdipDisposeImage");
        f.fromHdc = Find<FromHdc>(module, "GdipCreateFromHDC");
        f.drawRect = Find<DrawRect>(module, "GdipDrawImageRectI");
        f.deleteGraphics = Find<Dispose>(module, "GdipDeleteGraphics");
        // Any missing export leaves ready false, so no wrapper ever calls a null pointer.
        if (!startup || !f.loadFromFile || !f.clone || !f.width || !f.height || !f.dispose || !f.fromHdc ||
            !f.drawRect || !f.deleteGraphics)
            return;
        // GDI+ stays started until the process ends: the splash may paint until then.
        ULONG_PTR token = 0;
        StartupInput input;
        // Status 0 is GDI+'s Ok; the token is not kept because shutdown is never called.
        f.ready = startup(&token, &input, nullptr) == 0;
    });
    return Loaded().ready;
}

// Each wrapper returns the GDI+ status of its call, or kNotLoaded when Start has not succeeded.
int GdiPlusLibrary::LoadImageFromFile(const wchar_t* path, void** image) const {
    return Loaded().ready ? Loaded().loadFromFile(path, image) : kNotLoaded;
}
int GdiPlusLibrary::CloneImage(void* image, void** copy) const {
    return Loaded().ready ? Loaded().clone(image, copy) : kNotLoaded;
}
int GdiPlusLibrary::GetImageWidth(void* image, unsigned* width) const {
    return Loaded().ready ? Loaded().width(image, width) : kNotLoaded;
}
int GdiPlusLibrary::GetImageHeight(void* image, unsigned* height) const {
    return Loaded().ready ? Loaded().height(image, height) : kNotLoaded;
}
int GdiPlusLibrary::DisposeImage(void* image) const { return Loaded().ready ? Loaded().dispose(image) : kNotLoaded; }
int GdiPlusLibrary::CreateFromHDC(HDC context, void** graphics) const {
    return Loaded().ready ? Loaded().fromHdc(context, graphics) : kNotLoaded;
}
int GdiPlusLibrary::DrawImageRectI(void* graphics, void* image, int x, int y, int width, int height) const {
    return Loaded().ready ? Loaded().drawRect(graphics, image, x, y, width, height) : kNotLoaded;
}
int GdiPlusLibrary::DeleteGraphics(void* graphics) const {
    return Loaded().ready ? Loaded().deleteGraphics(graphics) : kNotLoaded;
}

GdiPlusLibrary& GdiPlus() {
    static GdiPlusLibrary library;
    return library;
}

}  // namespace platform::win32
