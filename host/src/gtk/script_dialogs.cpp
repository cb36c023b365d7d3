// A script dialog stays referenced until the GTK dialog answers it or goes away, so the page is
// always released: closing the window or its dialog counts as Cancel.
#include "gtk/script_dialogs.hpp"

namespace host::gtk {

namespace {

struct OpenDialog {
    WebKitScriptDialog* script;
    bool confirm;
};

void answer(OpenDialog& open, bool accepted) {
    if (!open.script)
        return;
    if (open.confirm)
        webkit_script_dialog_confirm_set_confirmed(open.script, accepted);
    webkit_script_dialog_close(open.script);
    webkit_script_dialog_unref(open.script);
    open.script = nullptr;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    answer(*static_cast<OpenDialog*>(data), response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    answer(*open, false);
    delete open;
}

}  // namespace

bool show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return false;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* box = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
        webkit_script_dialog_get_message(dialog));
    if (parent)
        gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(parent));
    // The program's own words are Portuguese, whatever the desktop's language.
    if (confirm)
        gtk_dialog_add_button(GTK_DIALOG(box), "Cancelar", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    auto* open = new OpenDialog{webkit_script_dialog_ref(dialog), confirm};
    g_signal_connect(box, "response", G_CALLBACK(on_response), open);
    g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), open);
    gtk_widget_show(box);
    return true;
}

}  // namespace host::gtk
