kartova-signature 1
# comment

key: 372A928A6DBFB729
ecdsa-p256-sha256:	5kZlmiOWv8oQR5ubWt1Noj5dFgI39BaRDGQ3tZkvfgDNshyREj778O4VkMg30+vIQg1Y8qST6Cp5Bwvhh+fyzQ==