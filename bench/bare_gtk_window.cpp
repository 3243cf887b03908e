// The anchor of desktop_persona_bench: a bare GTK 3 program that shows one plain window for each
// title it reads on standard input (the previous window goes), as small as a desktop program
// showing a window can be.
#include <gtk/gtk.h>

#include <string>

namespace {

GtkWidget* shown = nullptr;

gboolean OnLine(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string title(line, length);
  g_free(line);
  while (!title.empty() && (title.back() == '\n' || title.back() == '\r')) title.pop_back();
  if (shown) gtk_widget_destroy(shown);
  shown = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(shown), title.c_str());
  gtk_container_add(GTK_CONTAINER(shown), gtk_label_new("Hello"));
  gtk_widget_show_all(shown);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), OnLine, nullptr);
  gtk_main();
  return 0;
}
