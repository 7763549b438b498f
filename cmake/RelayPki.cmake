# The relay's certificate authority as the build knows it.
#
# OMK_RELAY_ROOT_CERT (PEM or DER file) names the operator's root, which the core embeds. Without it
# the configure step makes a development PKI once, with the openssl command line, and keeps it
# across re-configures:
#   ${CMAKE_BINARY_DIR}/relay-pki/root.pem   self-signed development root (embedded in the core)
#   ${CMAKE_BINARY_DIR}/relay-pki/root.key   its key (0600), for tests that issue more certificates
#   ${CMAKE_BINARY_DIR}/relay-pki/relay.pem  relay server certificate (DNS:localhost, IP:127.0.0.1)
#   ${CMAKE_BINARY_DIR}/relay-pki/relay.key  its RSA private key, PKCS#8 PEM (0600)
# Nothing generated is committed.
#
# Sets (cache, internal):
#   OMK_RELAY_ROOT_DER      the embedded root, DER, in the build tree
#   OMK_RELAY_PKI_DIR       the development PKI folder, empty when the root was given
#   OMK_RELAY_DEV_CERT      relay.pem of the development PKI, empty when the root was given
#   OMK_RELAY_DEV_KEY       relay.key of the development PKI, empty when the root was given

set(OMK_RELAY_ROOT_CERT "" CACHE FILEPATH "The relay operator's root certificate (PEM or DER); empty: a development root")

find_program(OMK_OPENSSL_PROGRAM openssl REQUIRED)

function(omk_openssl)
  execute_process(COMMAND ${OMK_OPENSSL_PROGRAM} ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "openssl ${command} failed:\n${output}")
  endif()
endfunction()

# True in ${out} when the file holds a certificate that is still valid for at least a day.
function(omk_certificate_fresh file out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS ${file})
    execute_process(COMMAND ${OMK_OPENSSL_PROGRAM} x509 -in ${file} -noout -checkend 86400
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(result EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

function(omk_make_relay_dev_pki dir)
  set(root_pem ${dir}/root.pem)
  set(root_key ${dir}/root.key)
  set(relay_pem ${dir}/relay.pem)
  set(relay_key ${dir}/relay.key)
  omk_certificate_fresh(${root_pem} root_fresh)
  omk_certificate_fresh(${relay_pem} relay_fresh)
  if(root_fresh AND relay_fresh AND EXISTS ${root_key} AND EXISTS ${relay_key})
    return()
  endif()
  message(STATUS "Making the development relay PKI in ${dir}")
  file(MAKE_DIRECTORY ${dir})
  if(NOT root_fresh OR NOT EXISTS ${root_key})
    omk_openssl(req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650
                -keyout ${root_key} -out ${root_pem}
                -subj "/O=Ommica Development/CN=Ommica Development Relay Root"
                -addext "basicConstraints=critical,CA:TRUE"
                -addext "keyUsage=critical,keyCertSign,cRLSign"
                -addext "subjectKeyIdentifier=hash")
  endif()
  file(WRITE ${dir}/relay.ext
       "basicConstraints=CA:FALSE\n"
       "keyUsage=critical,digitalSignature,keyEncipherment\n"
       "extendedKeyUsage=serverAuth\n"
       "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
       "authorityKeyIdentifier=keyid\n")
  omk_openssl(req -new -newkey rsa:2048 -nodes -keyout ${relay_key} -out ${dir}/relay.csr
              -subj "/O=Ommica Development/CN=localhost")
  # A random serial for each relay certificate: a browser that saw an earlier one does not stumble.
  string(RANDOM LENGTH 16 ALPHABET 0123456789ABCDEF serial)
  omk_openssl(x509 -req -in ${dir}/relay.csr -CA ${root_pem} -CAkey ${root_key} -set_serial 0x7${serial}
              -days 825 -sha256 -extfile ${dir}/relay.ext -out ${relay_pem})
  file(REMOVE ${dir}/relay.csr ${dir}/relay.ext)
  file(CHMOD ${root_key} ${relay_key} FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
endfunction()

set(omk_pki_dir ${CMAKE_BINARY_DIR}/relay-pki)
if(OMK_RELAY_ROOT_CERT)
  if(NOT EXISTS ${OMK_RELAY_ROOT_CERT})
    message(FATAL_ERROR "OMK_RELAY_ROOT_CERT names a missing file: ${OMK_RELAY_ROOT_CERT}")
  endif()
  set(omk_root_source ${OMK_RELAY_ROOT_CERT})
  set(OMK_RELAY_PKI_DIR "" CACHE INTERNAL "")
  set(OMK_RELAY_DEV_CERT "" CACHE INTERNAL "")
  set(OMK_RELAY_DEV_KEY "" CACHE INTERNAL "")
else()
  omk_make_relay_dev_pki(${omk_pki_dir})
  set(omk_root_source ${omk_pki_dir}/root.pem)
  set(OMK_RELAY_PKI_DIR ${omk_pki_dir} CACHE INTERNAL "")
  set(OMK_RELAY_DEV_CERT ${omk_pki_dir}/relay.pem CACHE INTERNAL "")
  set(OMK_RELAY_DEV_KEY ${omk_pki_dir}/relay.key CACHE INTERNAL "")
endif()
# A changed root file reconfigures, so the core embeds the new one.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${omk_root_source})

# The root as DER, whichever form it was given in; openssl refuses anything but one certificate.
file(READ ${omk_root_source} omk_root_head LIMIT 4096)
if(omk_root_head MATCHES "-----BEGIN CERTIFICATE-----")
  set(omk_root_form PEM)
else()
  set(omk_root_form DER)
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/relay-root)
set(OMK_RELAY_ROOT_DER ${CMAKE_BINARY_DIR}/relay-root/root.der CACHE INTERNAL "")
omk_openssl(x509 -inform ${omk_root_form} -in ${omk_root_source} -outform DER -out ${OMK_RELAY_ROOT_DER})
