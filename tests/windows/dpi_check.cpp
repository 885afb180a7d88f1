// The main window at one DPI, or moved to another as Windows moves it between
// monitors (WM_DPICHANGED with the suggested rectangle), run under wine by
// dpi_test.sh. Prints the client area's size and writes it as a 24-bit BMP.
//
//   vantrel-dpi-check OUT.bmp [NEW-DPI]

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "shown_main_window.h"
#include "win32/painter.h"

namespace {

// The client area as the screen shows it.
bool SaveClientArea(HWND window, const char* file) {
  RECT client;
  GetClientRect(window, &client);
  const int width = client.right;
  const int height = client.bottom;
  const HDC screen = GetDC(window);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info{sizeof(info), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const int stride = (width * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof(header) + sizeof(info);
  header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof(header));
  out.write(reinterpret_cast<const char*>(&info), sizeof(info));
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: vantrel-dpi-check OUT.bmp [NEW-DPI]\n");
    return 2;
  }
  const vantrel::win32::ShownMainWindow form;
  const HWND window = form.Window();
  if (argc > 2) {
    const int from = vantrel::win32::ScreenDpi();
    const int to = std::atoi(argv[2]);
    RECT client;
    GetClientRect(window, &client);
    RECT suggested{0, 0, MulDiv(client.right, to, from), MulDiv(client.bottom, to, from)};
    AdjustWindowRectEx(&suggested, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE, 0);
    OffsetRect(&suggested, 10 - suggested.left, 10 - suggested.top);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
    vantrel::win32::Pump(500);
  }
  RECT client;
  GetClientRect(window, &client);
  std::printf("client %ldx%ld\n", client.right, client.bottom);
  return SaveClientArea(window, argv[1]) ? 0 : 1;
}
