/*
 * Turns an embedded picture into a GDI bitmap: the resource bytes are located, WIC decodes and
 * converts the first frame, and the pixels are copied into a DIB section. A step that fails hands
 * back an empty result, which is tested before the next one runs. The caller therefore gets either
 * a complete bitmap or an empty one.
 */
#include "pictures.h"

#include <wincodec.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

struct Resource {
  const void* data = nullptr;
  DWORD size = 0;
};

Resource findResource(int resourceId) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), RT_RCDATA);
  if (!found) return {};
  const HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return {};
  // The pointer leads into the loaded module itself, so nothing has to be freed.
  return {LockResource(loaded), SizeofResource(module, found)};
}

// The first frame, converted to 32-bit BGRA: the layout of a top-down 32-bit DIB section.
ComPtr<IWICBitmapSource> decodeFirstFrame(IWICImagingFactory& factory, const Resource& picture) {
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  BYTE* bytes = static_cast<BYTE*>(const_cast<void*>(picture.data));
  // The order matters: each call uses what an earlier one made, and the first failure skips the
  // rest.
  if (FAILED(factory.CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(bytes, picture.size)) ||
      FAILED(factory.CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                             &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory.CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }
  // Pixels are decoded when CopyPixels asks for them; the converter keeps its own reference to the
  // frame, so the local pointers may go.
  return converter;
}

}  // namespace

Bitmap loadPicture(int resourceId) {
  const Resource picture = findResource(resourceId);
  if (!picture.data) return {};

  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory)))) {
    return {};
  }
  const ComPtr<IWICBitmapSource> pixels = decodeFirstFrame(*factory.Get(), picture);
  UINT width = 0, height = 0;
  if (!pixels || FAILED(pixels->GetSize(&width, &height))) return {};

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down, as WIC delivers rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  Bitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) return {};
  // Four bytes a pixel keep each row on the DWORD boundary a DIB needs, without padding: 50 pixels
  // take 200 bytes.
  const UINT stride = width * 4;
  if (FAILED(pixels->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits)))) {
    return {};
  }
  return bitmap;
}
