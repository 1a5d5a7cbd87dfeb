// The URLs the shell reads most, shared by the URL benchmark and the instruction-count driver:
// its own service pages, sign-in hand-offs to identity providers, and deep links coming back.
#pragma once

#include <string_view>

namespace velarto::bench {

struct UrlCase {
  std::string_view name;
  const char* text;
  bool typical;  // an ASCII host: the figures the allocation budget holds for
};

inline constexpr UrlCase URL_CASES[] = {
    {"service_page", "https://app.velarto.example/me/tasks?d=t_8f3a2c91", true},
    {"sign_in_hand_off",
     "https://app.velarto.example/auth/desktop-oauth?url=https%3A%2F%2Fgithub.com%2Flogin%2Foauth"
     "%2Fauthorize%3Fclient_id%3DIv1.8a61f9b3a7aba766%26redirect_uri%3Dhttps%253A%252F%252Fabcd"
     "efghijklmnop.supabase.co%252Fauth%252Fv1%252Fcallback%26state%3Dc2lnbmVkLXN0YXRl",
     true},
    {"identity_provider",
     "https://accounts.google.com/o/oauth2/v2/auth?client_id=1234567890-abc.apps.googleusercontent"
     ".com&redirect_uri=https%3A%2F%2Fabcdefghijklmnop.supabase.co%2Fauth%2Fv1%2Fcallback&response"
     "_type=code&scope=email%20profile&state=c2lnbmVkLXN0YXRl",
     true},
    {"deep_link",
     "velarto://auth-callback?code=4f9c2d1e-77aa-4b3e-9d0c-1a2b3c4d5e6f&next=%2Fme%2Ftasks&window="
     "main",
     true},
    {"international_domain", "https://b\xC3\xBC\x63her.example/pfad", false},
};

}  // namespace velarto::bench
