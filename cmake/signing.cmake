# Authenticode signatures for the Windows programs and the installer, when a
# code-signing certificate and key are given (VANTREL_SIGN_CERT and
# VANTREL_SIGN_KEY, from the cache or the environment); without them the build
# stays unsigned.
set(VANTREL_SIGN_CERT "$ENV{VANTREL_SIGN_CERT}" CACHE FILEPATH "PEM code-signing certificate chain")
set(VANTREL_SIGN_KEY "$ENV{VANTREL_SIGN_KEY}" CACHE FILEPATH "PEM private key of the code-signing certificate")
set(VANTREL_SIGNING OFF)
if(WIN32 AND VANTREL_SIGN_CERT AND VANTREL_SIGN_KEY)
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
  set(VANTREL_SIGNING ON)
  set(VANTREL_SIGN_COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/sign.sh ${VANTREL_SIGN_CERT} ${VANTREL_SIGN_KEY})
endif()

# Signs `target`'s file after each link.
function(vantrel_sign target)
  if(VANTREL_SIGNING)
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${VANTREL_SIGN_COMMAND} $<TARGET_FILE:${target}>
                       COMMENT "Signing ${target}")
  endif()
endfunction()
