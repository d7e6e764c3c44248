# The service is reached over HTTPS only; plain HTTP is accepted for a loopback
# host so that development builds can talk to the local stand-in service.
function(velkor_check_base_url url)
  if(url MATCHES "^https://[^/]+/v1$")
    return()
  endif()
  if(url MATCHES "^http://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?/v1$")
    return()
  endif()
  message(FATAL_ERROR "VELKOR_BASE_URL must be https://HOST/v1 (or http:// to a loopback host): ${url}")
endfunction()
