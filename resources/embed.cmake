# Embeds the files of resources/ in the executable as byte arrays; the layer finds them by id.
set(CRS_EMBEDDED_RESOURCES "")
