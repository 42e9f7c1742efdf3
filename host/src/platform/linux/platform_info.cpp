// Placeholder until the window and web-view layer lands.
namespace ambrel::platform {}
