# Applies the sanitizer set chosen with TF_SANITIZE to everything built below.
if(TF_SANITIZE STREQUAL "asan-ubsan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TF_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TF_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TF_SANITIZE must be empty, asan-ubsan or tsan")
endif()
