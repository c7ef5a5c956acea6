# The setup program's pictures, made from the skin's art with ImageMagick each time an installer is
# made (MakeInstaller.cmake includes this):
#   <PRODUCT>.ico   the icon of the setup program, its pages, the uninstaller and Add/Remove
#                   Programs: the depth dial at 256 and 48 pixels, the logo mark at 32 and 16 (the
#                   dial's rings and waves run together below 48 pixels)
#   welcome.bmp     the 164 x 314 picture beside the welcome and finish pages: the dial on the
#                   skin's water colours, above the product's name in its own typeface
#
#   vorrel_make_installer_art(IMAGEMAGICK SKIN FONT PRODUCT_NAME WORK_DIR) sets VORREL_INSTALLER_ICON
#   and VORREL_INSTALLER_WELCOME_BITMAP to the files it wrote.

# The background is drawn at 1.2 art pixels per design unit (editor/SkinImages.h); the depth control
# sits at 743, 220 (434 x 417 units) in the design space (editor/ControlLayout.cpp). Its filmstrip's
# frame 102 (80 %, the default depth) is column 6 of the fourth quarter image.
set(dial_frame_size 434x417)
set(dial_frame_offset +2604+0)
set(dial_frame_scaled 521x500)
set(dial_at +892+264)
set(dial_crop 560x560+872+234) # the dial and its glow, square
set(mark_crop 64x64+192+123)   # the logo mark beside the name, top left
# The skin's water, top to bottom, and its text colours (tools/skin/SkinGenerator.cpp).
set(water_top "#0e4b5b")
set(water_bottom "#040918")
set(headline "#eaf6fa")
set(caption "#a2c2d0")

function(vorrel_make_installer_art)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "IMAGEMAGICK;SKIN;FONT;PRODUCT_NAME;WORK_DIR" "")
    set(art "${arg_WORK_DIR}/art")
    file(MAKE_DIRECTORY "${art}")
    # No dates in the pictures, so the same sources make the same setup program.
    set(plain -define png:exclude-chunks=date,time +set date:create +set date:modify)

    macro(run)
        execute_process(COMMAND "${arg_IMAGEMAGICK}" ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE error)
        if(failed)
            message(FATAL_ERROR "ImageMagick failed on the installer's pictures: ${error}")
        endif()
    endmacro()

    run("${arg_SKIN}/Vorrel_Base.png"
        "(" "${arg_SKIN}/Filmstrips/Logo_filmstrip_q4.png" -crop ${dial_frame_size}${dial_frame_offset} +repage
            -resize ${dial_frame_scaled}! ")"
        -geometry ${dial_at} -composite -crop ${dial_crop} +repage ${plain} "${art}/dial.png")
    run("${arg_SKIN}/Vorrel_Base.png" -crop ${mark_crop} +repage ${plain} "${art}/mark.png")
    set(sizes)
    foreach(entry IN ITEMS dial:256 dial:48 mark:32 mark:16)
        string(REPLACE ":" ";" entry "${entry}")
        list(GET entry 0 source)
        list(GET entry 1 size)
        run("${art}/${source}.png" -resize ${size}x${size} ${plain} "${art}/icon-${size}.png")
        list(APPEND sizes "${art}/icon-${size}.png")
    endforeach()
    set(icon "${arg_WORK_DIR}/${arg_PRODUCT_NAME}.ico")
    run(${sizes} "${icon}")

    # The dial fades out at its edge into the water behind it.
    run("${art}/dial.png" -resize 160x160
        "(" -size 160x160 radial-gradient:white-black -level 0%,22% ")" -alpha off -compose CopyOpacity
        -composite ${plain} "${art}/dial-faded.png")
    set(welcome "${arg_WORK_DIR}/welcome.bmp")
    run(-size 164x314 "gradient:${water_top}-${water_bottom}" "${art}/dial-faded.png" -geometry +2+40
        -compose over -composite -font "${arg_FONT}" -gravity north
        -fill "${headline}" -pointsize 30 -annotate +0+210 "${arg_PRODUCT_NAME}"
        -fill "${caption}" -pointsize 8 -kerning 2 -annotate +0+250 "UNDERWATER PROCESSOR"
        "BMP3:${welcome}")

    set(VORREL_INSTALLER_ICON "${icon}" PARENT_SCOPE)
    set(VORREL_INSTALLER_WELCOME_BITMAP "${welcome}" PARENT_SCOPE)
endfunction()
