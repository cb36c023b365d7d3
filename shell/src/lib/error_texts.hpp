// The shell's own error wording, which pages and standard error show to Portuguese-speaking
// users; every module takes its texts from here so the words stay the same everywhere.
#pragma once

namespace kiv {

inline constexpr char MAIN_WINDOW_NOT_FOUND[] = "janela principal não encontrada";
inline constexpr char TAB_NOT_FOUND[] = "aba não encontrada";
inline constexpr char NO_ACTIVE_TAB[] = "nenhuma aba ativa";
inline constexpr char ACTIVE_TAB_NOT_FOUND[] = "aba ativa não encontrada";
inline constexpr char WEBVIEW_NOT_FOUND[] = "webview não encontrada";
inline constexpr char INVALID_URL_PREFIX[] = "URL inválida: ";
inline constexpr char INVALID_HOME_URL_PREFIX[] = "home_url inválida: ";
inline constexpr char TAB_CREATION_FAILED[] = "falha ao criar aba";
inline constexpr char APP_STATE_UNAVAILABLE[] = "estado do app indisponível";
inline constexpr char DEFAULT_ICON_NOT_FOUND[] = "ícone padrão não encontrado";
inline constexpr char APP_ADDRESS_IN_TAB[] = "as páginas do próprio aplicativo não abrem em abas";
inline constexpr char SCHEME_NOT_ALLOWED_PREFIX[] = "esquema não permitido: ";
inline constexpr char NEW_TAB_LIMIT_REACHED[] = "limite de uma aba nova por segundo atingido";

}  // namespace kiv
