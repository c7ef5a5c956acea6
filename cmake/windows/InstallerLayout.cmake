# Where the Windows installer puts things and what it registers, derived from the plug-in's
# identity (VorrelIdentity.cmake), for the installer and for its tests alike. Usable in a script
# (cmake -P) too, after VorrelIdentity.cmake.

# Under the 64-bit Program Files folder: the uninstaller's home.
set(VORREL_INSTALL_FOLDER "${VORREL_COMPANY_NAME}\\${VORREL_PRODUCT_NAME}")
set(VORREL_UNINSTALLER_NAME "Uninstall.exe")
# The Add/Remove Programs entry, in the 64-bit view of HKEY_LOCAL_MACHINE.
set(VORREL_UNINSTALL_KEY
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${VORREL_COMPANY_NAME} ${VORREL_PRODUCT_NAME}")

# The JUCE modules the installer's notices quote when the build does not name its own.
set(VORREL_DEBIAN_JUCE_MODULES "/usr/share/juce/modules")

function(vorrel_installer_file_name out_var version)
    set(${out_var} "${VORREL_PRODUCT_NAME}-${version}-win64-setup.exe" PARENT_SCOPE)
endfunction()

# The command line that makes an installer: cmake <these> -P MakeInstaller.cmake.
function(vorrel_installer_arguments out_var)
    cmake_parse_arguments(PARSE_ARGV 1 arg ""
        "MAKENSIS;IMAGEMAGICK;VERSION;VST3_BUNDLE;AAX_BUNDLE;OUTPUT;WORK_DIR;PRODUCT_LICENCE;JUCE_MODULES" "")
    set(juce_modules "${arg_JUCE_MODULES}")
    if(NOT juce_modules)
        set(juce_modules "${VORREL_DEBIAN_JUCE_MODULES}")
    endif()
    get_filename_component(sources "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../.." ABSOLUTE)
    set(arguments
        "-DMAKENSIS=${arg_MAKENSIS}"
        "-DIMAGEMAGICK=${arg_IMAGEMAGICK}"
        "-DOUTPUT=${arg_OUTPUT}"
        "-DWORK_DIR=${arg_WORK_DIR}"
        "-DVERSION=${arg_VERSION}"
        "-DPRODUCT_NAME=${VORREL_PRODUCT_NAME}"
        "-DCOMPANY_NAME=${VORREL_COMPANY_NAME}"
        "-DCOMPANY_WEBSITE=${VORREL_COMPANY_WEBSITE}"
        "-DINSTALL_FOLDER=${VORREL_INSTALL_FOLDER}"
        "-DUNINSTALLER_NAME=${VORREL_UNINSTALLER_NAME}"
        "-DUNINSTALL_KEY=${VORREL_UNINSTALL_KEY}"
        "-DVST3_BUNDLE=${arg_VST3_BUNDLE}"
        "-DSKIN=${sources}/skin"
        "-DFONT=${sources}/resources/DMSans-Regular.ttf"
        "-DFONT_LICENCE=${sources}/resources/DMSans-OFL.txt"
        "-DJUCE_MODULES=${juce_modules}"
        "-DPRODUCT_LICENCE=${arg_PRODUCT_LICENCE}")
    if(arg_AAX_BUNDLE)
        list(APPEND arguments "-DAAX_BUNDLE=${arg_AAX_BUNDLE}")
    endif()
    list(APPEND arguments -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/MakeInstaller.cmake")
    set(${out_var} "${arguments}" PARENT_SCOPE)
endfunction()
