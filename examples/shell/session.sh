zynch grep -c 'Sherlock Holmes' bench/data/sherlock.txt
zynch grep -g 1 '(\w+) Holmes' bench/data/sherlock.txt | sort | uniq -c | sort -rn | head -n 3
echo 'Straße, été' | zynch case upper --utf16
echo 'a,b,,c' | zynch split ,
printf abc | zynch hash --kind sj2
zynch grep 'Holmes (' bench/data/sherlock.txt 2>&1; echo "exit status $?"
