# The plug-in's identity, named once for every format and package.
set(VORREL_PRODUCT_NAME "Vorrel")
set(VORREL_COMPANY_NAME "Pellumar")
set(VORREL_COMPANY_WEBSITE "https://www.pellumar.com")
set(VORREL_COMPANY_EMAIL "support@pellumar.com")
set(VORREL_BUNDLE_ID "com.pellumar.vorrel")
set(VORREL_MANUFACTURER_CODE Pelm)
set(VORREL_PLUGIN_CODE Vorl)
set(VORREL_LV2_URI "https://www.pellumar.com/plugins/vorrel")
